#pragma once
// The image data ifdflip --full reverses along with the structure: samples
// of 16, 24, 32 or 64 bits stored uncompressed, each sample reversed in a
// group of its width (a complex sample, each half on its own). Samples of 8
// bits or fewer, and widths that are no whole number of bytes (a stream of
// bits, filled from the most significant bit in either byte order), never
// change; neither does data compressed by a codec that keeps its own byte
// order inside its stream (the JPEG family, JPEG 2000, WebP, JPEG XL).
//
// Image data is never held: only where it lies is kept, and it is written
// a piece at a time when the conversion is.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/entry_layout.h"
#include "reverse/findings.h"
#include "reverse/pending_reversals.h"
#include "reverse/read_layer.h"

namespace flip {

// Bytes of a file to reverse in groups of `unit` bytes, from `start` on.
struct ImageRun {
  uint64_t start;
  uint64_t length;
  uint32_t unit;
  uint64_t dir;  // the directory whose image it is, for the lines that name it
};

// Calls piece(number, start, length, unit) for each piece of the runs, in
// order: a run cut into pieces of at most pieceBytes, each a whole number of
// units. The same pieces for the conversion and for a recovery.
template <class Piece>
void ForEachPiece(const std::vector<ImageRun>& runs, uint64_t pieceBytes, Piece&& piece) {
  uint64_t number = 0;
  for (const ImageRun& run : runs) {
    const uint64_t most = pieceBytes - pieceBytes % run.unit;
    for (uint64_t done = 0; done < run.length;) {
      const uint64_t length = std::min(most, run.length - done);
      if (!piece(number++, run.start + done, length, run.unit)) return;
      done += length;
    }
  }
}

class ImageData {
 public:
  // A directory of the layout that describes an image (one of the chain,
  // or a SubIFD) begins at dirOffset.
  void BeginDirectory(const EntryLayout& layout, uint64_t dirOffset);
  // Keeps the entries of that directory that say where its samples lie and
  // how they are stored.
  void Examine(uint64_t pos, const FieldEntry& entry);
  // Judges the image once the directory's entries are read: records what
  // its data needs, or notes why the file cannot be converted.
  void EndDirectory(const DataLoc* dl, Findings* findings);

  // Once the walk has ended: joins runs that share bytes, and notes data
  // that lies past the end of the file, over the structure, or is read by
  // two images as samples of different widths, and single bytes that
  // describe an image (kept as they are) under values that are reversed.
  void Settle(const PendingReversals& pending, uint64_t fileSize, Findings* findings);

  // In file order, disjoint, after Settle.
  const std::vector<ImageRun>& Runs() const { return runs_; }

 private:
  struct Kept {
    bool present = false;
    uint64_t pos = 0;
    FieldEntry entry{};
  };
  // The entries of the directory being walked, by what they say.
  struct Directory {
    const EntryLayout* layout = &kClassicLayout;
    uint64_t offset = 0;
    Kept bitsPerSample, compression, sampleFormat;
    Kept stripOffsets, stripByteCounts, tileOffsets, tileByteCounts;
  };
  // Reads values [first, first + n) (n at most kMaxNumbers) of a kept
  // entry of BYTE, SHORT, LONG or (BigTIFF) LONG8 values, in host order.
  // False when a read fails (after its line) or the type holds no such
  // numbers.
  bool ReadValues(const DataLoc* dl, const Kept& kept, uint64_t first, uint32_t n, uint64_t* out) const;
  // The kept entry's first value, or `absent` when the directory has none.
  uint64_t FirstValue(const DataLoc* dl, const Kept& kept, uint64_t absent) const;

  // Reads the data's offsets and byte counts and records their runs.
  void RecordRuns(const DataLoc* dl, const Kept& offsets, const Kept& counts, uint32_t unit, Findings* findings);

  // Notes where the values of a kept entry of single bytes lie: they are
  // not reversed, so nothing the conversion reverses may lie over them, or
  // the converted file would describe its image otherwise.
  void KeepByteValues(const Kept& kept);

  Directory dir_;
  std::vector<ImageRun> runs_;
  // Bytes [start, start + length) that describe the image of ifd `dir`.
  std::vector<ImageRun> describingBytes_;
};

}  // namespace flip
