#include "reverse/plan/image_data.h"

#include <algorithm>
#include <string>

#include "common/entry_layout.h"
#include "common/field_types.h"
#include "common/tiff_tags.h"
#include "common/tiff_types.h"
#include "reverse/codec/piece_codec.h"

namespace flip {
namespace {

// Compressions whose codec keeps its own byte order inside its stream: the
// data reads the same in a file of either order.
bool CodecKeepsItsOrder(uint64_t compression) {
  switch (compression) {
    case 6: case 7: case 34892:  // JPEG (old style, new style, lossy DNG)
    case 34712:                  // JPEG 2000
    case 50001:                  // WebP
    case 50002:                  // JPEG XL
      return true;
    default:
      return false;
  }
}

// Bytes of one number of the type, for the types that give sizes and
// positions: BYTE, SHORT, LONG and, in a BigTIFF file, LONG8; 0 for others.
unsigned NumberWidth(uint16_t type, bool bigTiff) {
  switch (type) {
    case BYTE: return 1;
    case SHORT: return 2;
    case LONG: return 4;
    case LONG8: return bigTiff ? 8 : 0;
    default: return 0;
  }
}

}  // namespace

bool ImageData::ReadValues(const DataLoc* dl, const Kept& kept, uint64_t first, uint32_t n, uint64_t* out) const {
  const EntryLayout& layout = *dir_.layout;
  const LaidEntry& entry = kept.entry;
  const unsigned width = NumberWidth(entry.type, IsBigTiff(layout));
  if (width == 0) return false;
  if (entry.length <= layout.fieldBytes / width) {
    // In the value field, as it was read with the entry.
    for (uint32_t i = 0; i < n; ++i) out[i] = HostValueAt(entry.field + (first + i) * width, width);
    return true;
  }
  return GtNumbers(dl, After(layout, entry.offset, first * width), n, width, out) == 0;
}

uint64_t ImageData::FirstValue(const DataLoc* dl, const Kept& kept, uint64_t absent) const {
  uint64_t first;
  if (!kept.present || kept.entry.length == 0 || !ReadValues(dl, kept, 0, 1, &first)) return absent;
  return first;
}

void ImageData::BeginDirectory(const EntryLayout& layout, uint64_t dirOffset) {
  dir_ = Directory{};
  dir_.layout = &layout;
  dir_.offset = dirOffset;
}

void ImageData::Examine(uint64_t pos, const LaidEntry& entry) {
  Kept* kept = nullptr;
  switch (entry.tag) {
    case tags::kBitsPerSample: kept = &dir_.bitsPerSample; break;
    case tags::kCompression: kept = &dir_.compression; break;
    case tags::kSampleFormat: kept = &dir_.sampleFormat; break;
    case tags::kStripOffsets: kept = &dir_.stripOffsets; break;
    case tags::kStripByteCounts: kept = &dir_.stripByteCounts; break;
    case tags::kTileOffsets: kept = &dir_.tileOffsets; break;
    case tags::kTileByteCounts: kept = &dir_.tileByteCounts; break;
    case tags::kImageWidth: kept = &dir_.imageWidth; break;
    case tags::kImageLength: kept = &dir_.imageLength; break;
    case tags::kRowsPerStrip: kept = &dir_.rowsPerStrip; break;
    case tags::kTileWidth: kept = &dir_.tileWidth; break;
    case tags::kTileLength: kept = &dir_.tileLength; break;
    case tags::kSamplesPerPixel: kept = &dir_.samplesPerPixel; break;
    case tags::kPlanarConfiguration: kept = &dir_.planarConfiguration; break;
    case tags::kPredictor: kept = &dir_.predictor; break;
    case tags::kPhotometricInterpretation: kept = &dir_.photometric; break;
    default: return;
  }
  *kept = Kept{true, pos, entry};  // a later entry with the same tag wins
}

void ImageData::KeepByteValues(const Kept& kept, uint64_t fileSize) {
  const uint16_t type = kept.entry.type;
  if (!kept.present || (type != BYTE && type != ASCII) || kept.entry.length == 0) return;
  const EntryLayout& layout = *dir_.layout;
  const uint64_t at = Absolute(layout.ValuesInField(kept.entry.length) ? After(layout, kept.pos, layout.fieldAt)
                                                                        : kept.entry.offset);
  // Only the bytes in the file can lie under anything: the rest is cut.
  if (at >= fileSize) return;
  const uint64_t end = at + std::min(kept.entry.length, fileSize - at);
  const auto image = static_cast<uint32_t>(images_.size() - 1);
  for (uint64_t from = at; from < end; from += UINT32_MAX) {
    describingBytes_.push_back({from, static_cast<uint32_t>(std::min<uint64_t>(end - from, UINT32_MAX)), image});
  }
}

void ImageData::EndDirectory(const DataLoc* dl, Findings* findings) {
  const Directory& d = dir_;
  // The image this directory describes, for the runs and describing bytes
  // it adds; dropped again when it adds none.
  images_.push_back({d.offset, 0});
  const size_t runsBefore = runs_.size(), describingBefore = describingBytes_.size();
  Judge(dl, findings);
  if (runs_.size() == runsBefore && describingBytes_.size() == describingBefore) images_.pop_back();
}

void ImageData::Judge(const DataLoc* dl, Findings* findings) {
  const Directory& d = dir_;
  fileSize_ = dl->dlFile->Size();
  for (const Kept* kept : {&d.bitsPerSample, &d.compression, &d.sampleFormat, &d.stripOffsets, &d.stripByteCounts,
                           &d.tileOffsets, &d.tileByteCounts}) {
    KeepByteValues(*kept, dl->dlFile->Size());
  }
  const uint64_t where = d.offset;
  // The widths of the samples; one value stands for all. No image has
  // more samples than kMaxNumbers.
  std::vector<uint64_t> widths;
  if (d.bitsPerSample.present) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(d.bitsPerSample.entry.length, kMaxNumbers));
    widths.resize(n);
    if (!ReadValues(dl, d.bitsPerSample, 0, n, widths.data())) {
      findings->Note("can't convert: the sample widths of the ifd at %lu can't be read\n",
                     static_cast<unsigned long>(where));
      return;
    }
  }
  if (widths.empty()) widths.push_back(1);
  // Whole bytes of 16 bits or more are stored in the file's order.
  auto ordered = [](uint64_t bits) { return bits >= 16 && bits % 8 == 0; };
  if (std::none_of(widths.begin(), widths.end(), ordered)) return;
  if (std::any_of(widths.begin(), widths.end(), [&](uint64_t bits) { return bits != widths[0]; })) {
    std::string list;
    for (uint64_t bits : widths) {
      if (list.find(std::to_string(bits)) == std::string::npos) list += (list.empty() ? "" : ", ") + std::to_string(bits);
    }
    findings->Note("can't convert: samples of different widths (%s bits) in the ifd at %lu\n", list.c_str(),
                   static_cast<unsigned long>(where));
    return;
  }
  const uint64_t bits = widths[0];
  const uint64_t compression = FirstValue(dl, d.compression, 1);
  if (compression != 1) {
    if (CodecKeepsItsOrder(compression)) return;
    if (compression <= UINT16_MAX && codec::CompressionKnown(static_cast<uint16_t>(compression))) {
      // The plan refuses a codec this build lacks, where the bytes change.
      RecordCompressed(dl, bits, compression, findings);
      return;
    }
    findings->Note("can't convert: the %lu-bit samples of the ifd at %lu are compressed (compression %lu) "
                   "and cannot be converted without re-encoding\n",
                   static_cast<unsigned long>(bits), static_cast<unsigned long>(where),
                   static_cast<unsigned long>(compression));
    return;
  }
  // A complex sample (SampleFormat 5 or 6) is two numbers, each reversed
  // on its own.
  const uint64_t format = FirstValue(dl, d.sampleFormat, 1);
  const uint64_t unitBits = format == 5 || format == 6 ? bits / 2 : bits;
  if (unitBits < 16 || unitBits % 8 != 0) return;  // complex 8-bit halves have no order
  const bool tiled = d.tileOffsets.present;
  const Kept& offsets = tiled ? d.tileOffsets : d.stripOffsets;
  const Kept& counts = tiled ? d.tileByteCounts : d.stripByteCounts;
  if (!offsets.present) return;  // no image data
  images_.back().unit = static_cast<uint32_t>(unitBits / 8);
  RecordRuns(dl, offsets, counts, findings);
}

template <class Piece>
void ImageData::ForEachPiece(const DataLoc* dl, const Kept& offsets, const Kept& counts, Findings* findings,
                             Piece&& piece) const {
  const auto where = static_cast<unsigned long>(dir_.offset);
  if (!counts.present || counts.entry.length != offsets.entry.length) {
    findings->Note("can't convert: the image data of the ifd at %lu has no byte count for each piece\n", where);
    return;
  }
  uint64_t starts[kMaxNumbers], lengths[kMaxNumbers];
  for (uint64_t done = 0; done < offsets.entry.length;) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(offsets.entry.length - done, kMaxNumbers));
    if (!ReadValues(dl, offsets, done, n, starts) || !ReadValues(dl, counts, done, n, lengths)) {
      findings->Note("can't convert: where the image data of the ifd at %lu lies can't be read\n", where);
      return;
    }
    for (uint32_t i = 0; i < n; ++i) {
      if (!piece(starts[i], lengths[i])) return;
    }
    done += n;
  }
}

void ImageData::RecordRuns(const DataLoc* dl, const Kept& offsets, const Kept& counts, Findings* findings) {
  // Room for a run a piece, as far as the file can hold their positions,
  // taken at once: a vector that doubles would hold up to three times that.
  const uint64_t pieces = std::min(offsets.entry.length, dl->dlFile->Size() / 2);
  if (pieces > runs_.capacity() - runs_.size() && pieces >= runs_.size()) runs_.reserve(runs_.size() + pieces);
  ForEachPiece(dl, offsets, counts, findings, [&](uint64_t start, uint64_t length) {
    if (length != 0) AddRun(Absolute(start), length);
    return true;
  });
}

void ImageData::RecordCompressed(const DataLoc* dl, uint64_t bits, uint64_t compression, Findings* findings) {
  const Directory& d = dir_;
  const bool tiled = d.tileOffsets.present;
  const Kept& offsets = tiled ? d.tileOffsets : d.stripOffsets;
  const Kept& counts = tiled ? d.tileByteCounts : d.stripByteCounts;
  if (!offsets.present) return;  // no image data
  auto entryOf = [](const Kept& kept) { return RewrittenEntry{Absolute(kept.pos), kept.entry.tag, kept.entry.type, kept.entry.length}; };
  const CompressedImage image{d.offset,
                              compression,
                              bits,
                              FirstValue(dl, d.sampleFormat, 1),
                              FirstValue(dl, d.samplesPerPixel, 1),
                              FirstValue(dl, d.planarConfiguration, 1),
                              FirstValue(dl, d.predictor, 1),
                              FirstValue(dl, d.photometric, 1),
                              FirstValue(dl, d.imageWidth, 0),
                              FirstValue(dl, d.imageLength, 0),
                              FirstValue(dl, d.rowsPerStrip, UINT32_MAX),
                              FirstValue(dl, d.tileWidth, 0),
                              FirstValue(dl, d.tileLength, 0),
                              tiled,
                              offsets.entry.length,
                              entryOf(offsets),
                              entryOf(counts),
                              d.layout};
  if (!recode_.Begin(image, findings)) return;
  ForEachPiece(dl, offsets, counts, findings, [&](uint64_t start, uint64_t length) {
    // A piece of no bytes keeps its offset as it is written.
    return recode_.AddPiece(length == 0 ? start : Absolute(start), length, findings);
  });
}

namespace {

// The longest run of samples of `unit` bytes a length of 32 bits holds.
uint64_t LongestRun(uint32_t unit) { return uint64_t{UINT32_MAX} / unit * unit; }

}  // namespace

void ImageData::AddRun(uint64_t start, uint64_t length) {
  const auto image = static_cast<uint32_t>(images_.size() - 1);
  const uint64_t longest = LongestRun(images_.back().unit);
  // Pieces that follow one another, as most images' do, make one run.
  if (!runs_.empty()) {
    ImageRun& last = runs_.back();
    if (last.image == image && End(last) == start && last.length + std::min(length, longest) <= longest) {
      last.length += static_cast<uint32_t>(length);
      return;
    }
  }
  // A length no 32 bits hold is kept in runs on the samples' grid, up to
  // the end of the file; one run says that data goes past it (Settle).
  for (uint64_t done = 0; done < length;) {
    const uint64_t at = start + done, take = std::min(length - done, longest);
    runs_.push_back({at, static_cast<uint32_t>(take), image});
    if (at > fileSize_ || take > fileSize_ - at) break;
    done += take;
  }
  if (runs_.size() >= joinAt_) {
    Join(fileSize_);
    joinAt_ = std::max(joinAt_, 2 * runs_.size());
  }
}

void ImageData::Join(uint64_t fileSize) {
  std::sort(runs_.begin(), runs_.end(), [](const ImageRun& a, const ImageRun& b) { return a.start < b.start; });
  size_t kept = 0;
  for (size_t i = 0; i < runs_.size(); ++i) {
    ImageRun run = runs_[i];
    while (kept > 0) {
      ImageRun& last = runs_[kept - 1];
      const uint32_t unit = images_[last.image].unit;
      // Two images that share bytes reverse them once, if they read them as
      // the same samples; the judging of others is Settle's.
      const bool plain = run.start <= End(last) && images_[run.image].unit == unit &&
                         (run.start - last.start) % unit == 0 && End(last) <= fileSize && End(run) <= fileSize;
      if (!plain) break;
      const uint64_t end = std::max(End(last), End(run));
      if (end - last.start <= LongestRun(unit)) {
        last.length = static_cast<uint32_t>(end - last.start);
        run.length = 0;
        break;
      }
      // Longer than a run holds: the rest goes on as a run of its own.
      last.length = static_cast<uint32_t>(LongestRun(unit));
      run = {End(last), static_cast<uint32_t>(end - End(last)), last.image};
      break;
    }
    if (run.length != 0) runs_[kept++] = run;
  }
  runs_.resize(kept);
}

void ImageData::Settle(const PendingReversals& pending, uint64_t fileSize, Findings* findings) {
  Join(fileSize);
  // In file order: data past the end of the file, or bytes Join left
  // shared or touching, which two images read as samples of different
  // widths (or on different grids); the first met is the one named.
  for (size_t i = 0; i < runs_.size(); ++i) {
    const ImageRun& run = runs_[i];
    if (run.start > fileSize || run.length > fileSize - run.start) {
      findings->Note("can't convert: image data of the ifd at %lu runs past the end of the file\n",
                     static_cast<unsigned long>(images_[run.image].dir));
      return;
    }
    if (i > 0 && run.start <= End(runs_[i - 1])) {
      findings->Note("can't convert: the ifds at %lu and %lu read the same bytes as samples of different widths\n",
                     static_cast<unsigned long>(images_[runs_[i - 1].image].dir),
                     static_cast<unsigned long>(images_[run.image].dir));
      return;
    }
  }
  for (const ImageRun& run : runs_) {
    if (pending.AnyRecordedIn(run.start, End(run))) {
      findings->Note("can't convert: image data of the ifd at %lu lies over the file's structure\n",
                     static_cast<unsigned long>(images_[run.image].dir));
      return;
    }
  }
  // Read in either order, the entries that say how an image is stored
  // must say the same, or a second conversion would not undo the first.
  // The runs are in file order and apart: the one a stretch could lie under
  // is found by its start.
  for (const ImageRun& bytes : describingBytes_) {
    const auto after = std::upper_bound(runs_.begin(), runs_.end(), bytes.start,
                                        [](uint64_t at, const ImageRun& run) { return at < run.start; });
    const bool underImage = (after != runs_.begin() && End(*std::prev(after)) > bytes.start) ||
                            (after != runs_.end() && after->start < End(bytes));
    if (underImage || pending.AnyRecordedIn(bytes.start, End(bytes))) {
      findings->Note("can't convert: values that describe the image of the ifd at %lu lie under values to reverse\n",
                     static_cast<unsigned long>(images_[bytes.image].dir));
      return;
    }
  }
}

}  // namespace flip
