#pragma once
// The image data ifdflip --full reverses along with the structure: samples
// of 16, 24, 32 or 64 bits stored uncompressed, each sample reversed in a
// group of its width (a complex sample, each half on its own). Samples of 8
// bits or fewer, and widths that are no whole number of bytes (a stream of
// bits, filled from the most significant bit in either byte order), never
// change; neither does data compressed by a codec that keeps its own byte
// order inside its stream (the JPEG family, JPEG 2000, WebP, JPEG XL).
//
// Image data is never held: only where it lies is kept (16 bytes for each
// stretch of it, however many strips or tiles the file gives), and it is
// written a batch at a time when the conversion is.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/entry_layout.h"
#include "reverse/plan/findings.h"
#include "reverse/plan/pending_reversals.h"
#include "reverse/plan/read_layer.h"
#include "reverse/plan/recode.h"

namespace flip {

// Bytes of a file to reverse in groups of the unit of an image's samples,
// from `start` on. A longer stretch is kept as several runs.
struct ImageRun {
  uint64_t start;
  uint32_t length;
  uint32_t image;  // which image's samples they are: an index of its images
};

// An image whose samples are reversed: its directory (for the lines that
// name it) and the bytes of one sample (a complex sample's half).
struct ImageInfo {
  uint64_t dir;
  uint32_t unit;
};

// The samples a conversion reverses, as the commit takes them: runs in file
// order, apart from one another.
struct SampleRuns {
  const std::vector<ImageRun>& runs;
  const std::vector<ImageInfo>& images;
  uint32_t Unit(const ImageRun& run) const { return images[run.image].unit; }
};

class ImageData {
 public:
  // A directory of the layout that describes an image (one of the chain,
  // or a SubIFD) begins at dirOffset.
  void BeginDirectory(const EntryLayout& layout, uint64_t dirOffset);
  // Keeps the entries of that directory that say where its samples lie and
  // how they are stored.
  void Examine(uint64_t pos, const LaidEntry& entry);
  // Judges the image once the directory's entries are read: records what
  // its data needs, or notes why the file cannot be converted.
  void EndDirectory(const DataLoc* dl, Findings* findings);

  // Once the walk has ended: joins runs that share bytes, and notes data
  // that lies past the end of the file, over the structure, or is read by
  // two images as samples of different widths, and single bytes that
  // describe an image (kept as they are) under values that are reversed.
  void Settle(const PendingReversals& pending, uint64_t fileSize, Findings* findings);

  // In file order, apart from one another, after Settle.
  SampleRuns Runs() const { return {runs_, images_}; }

  // The compressed images to re-encode, settled after Settle (RecodePlan).
  RecodePlan& Recoding() { return recode_; }

 private:
  struct Kept {
    bool present = false;
    uint64_t pos = 0;
    LaidEntry entry{};
  };
  // The entries of the directory being walked, by what they say.
  struct Directory {
    const EntryLayout* layout = &kClassicLayout;
    uint64_t offset = 0;
    Kept bitsPerSample, compression, sampleFormat;
    Kept stripOffsets, stripByteCounts, tileOffsets, tileByteCounts;
    // What a compressed image's pieces decode with.
    Kept imageWidth, imageLength, rowsPerStrip, tileWidth, tileLength;
    Kept samplesPerPixel, planarConfiguration, predictor, photometric;
  };
  // Reads values [first, first + n) (n at most kMaxNumbers) of a kept
  // entry of BYTE, SHORT, LONG or (BigTIFF) LONG8 values, in host order.
  // False when a read fails (after its line) or the type holds no such
  // numbers.
  bool ReadValues(const DataLoc* dl, const Kept& kept, uint64_t first, uint32_t n, uint64_t* out) const;
  // The kept entry's first value, or `absent` when the directory has none.
  uint64_t FirstValue(const DataLoc* dl, const Kept& kept, uint64_t absent) const;

  // Judges the directory's image (EndDirectory).
  void Judge(const DataLoc* dl, Findings* findings);
  // Calls piece(offset, byte count) for each piece the entries give, in
  // order, until it returns false; notes entries that cannot be read.
  template <class Piece>
  void ForEachPiece(const DataLoc* dl, const Kept& offsets, const Kept& counts, Findings* findings,
                    Piece&& piece) const;
  // Reads the data's offsets and byte counts and records their runs.
  void RecordRuns(const DataLoc* dl, const Kept& offsets, const Kept& counts, Findings* findings);
  // Hands a compressed image of `bits`-bit samples to the recode plan.
  void RecordCompressed(const DataLoc* dl, uint64_t bits, uint64_t compression, Findings* findings);

  // Notes where the values of a kept entry of single bytes lie: they are
  // not reversed, so nothing the conversion reverses may lie over them, or
  // the converted file would describe its image otherwise.
  void KeepByteValues(const Kept& kept, uint64_t fileSize);

  // Adds a run of the image being judged, joined to the last one when it
  // follows it, cut where its length would not fit.
  void AddRun(uint64_t start, uint64_t length);
  // Sorts the runs and joins those that share or touch bytes, where that is
  // plain (samples of one width, on one grid, within the file); Settle
  // judges the others. Done as the walk goes, so that runs that name the
  // same bytes again take no more memory.
  void Join(uint64_t fileSize);
  uint64_t End(const ImageRun& run) const { return run.start + run.length; }

  Directory dir_;
  std::vector<ImageInfo> images_;
  std::vector<ImageRun> runs_;
  size_t joinAt_ = 1 << 20;  // Join when runs_ grows this large
  uint64_t fileSize_ = 0;
  // Bytes that describe an image (image: its index), within the file.
  std::vector<ImageRun> describingBytes_;
  RecodePlan recode_;
  bool describingThisDir_ = false;
};

}  // namespace flip
