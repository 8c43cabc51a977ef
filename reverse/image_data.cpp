#include "reverse/image_data.h"

#include <algorithm>
#include <string>

#include "common/entry_layout.h"
#include "common/field_types.h"
#include "common/tiff_tags.h"
#include "common/tiff_types.h"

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
  const FieldEntry& entry = kept.entry;
  const unsigned width = NumberWidth(entry.type, IsBigTiff(layout));
  if (width == 0) return false;
  if (entry.length <= layout.fieldBytes / width) {
    // In the value field, as it was read with the entry.
    for (uint32_t i = 0; i < n; ++i) out[i] = ValueAt(entry.raw + (first + i) * width, width, dl->dlOrder);
    return true;
  }
  return GtNumbers(dl, After(layout, entry.field, first * width), n, width, out) == 0;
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

void ImageData::Examine(uint64_t pos, const FieldEntry& entry) {
  Kept* kept = nullptr;
  switch (entry.tag) {
    case tags::kBitsPerSample: kept = &dir_.bitsPerSample; break;
    case tags::kCompression: kept = &dir_.compression; break;
    case tags::kSampleFormat: kept = &dir_.sampleFormat; break;
    case tags::kStripOffsets: kept = &dir_.stripOffsets; break;
    case tags::kStripByteCounts: kept = &dir_.stripByteCounts; break;
    case tags::kTileOffsets: kept = &dir_.tileOffsets; break;
    case tags::kTileByteCounts: kept = &dir_.tileByteCounts; break;
    default: return;
  }
  *kept = Kept{true, pos, entry};  // a later entry with the same tag wins
}

void ImageData::KeepByteValues(const Kept& kept) {
  const uint16_t type = kept.entry.type;
  if (!kept.present || (type != BYTE && type != ASCII) || kept.entry.length == 0) return;
  const EntryLayout& layout = *dir_.layout;
  const uint64_t at = Absolute(layout.ValuesInField(kept.entry.length) ? After(layout, kept.pos, layout.fieldAt)
                                                                        : kept.entry.field);
  // Only the bytes in a file can lie under anything: a length past its
  // end is cut at the end of every position.
  describingBytes_.push_back({at, std::min(kept.entry.length, UINT64_MAX - at), 1, dir_.offset});
}

void ImageData::EndDirectory(const DataLoc* dl, Findings* findings) {
  const Directory& d = dir_;
  for (const Kept* kept : {&d.bitsPerSample, &d.compression, &d.sampleFormat, &d.stripOffsets, &d.stripByteCounts,
                           &d.tileOffsets, &d.tileByteCounts}) {
    KeepByteValues(*kept);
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
  RecordRuns(dl, offsets, counts, static_cast<uint32_t>(unitBits / 8), findings);
}

void ImageData::RecordRuns(const DataLoc* dl, const Kept& offsets, const Kept& counts, uint32_t unit,
                           Findings* findings) {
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
      if (lengths[i] == 0) continue;
      const uint64_t start = Absolute(starts[i]);
      // Pieces that follow one another, as most images' do, make one run
      // (as long as its length can be counted: one that cannot runs past
      // the end of any file, which Settle says).
      if (!runs_.empty()) {
        ImageRun& last = runs_.back();
        if (last.dir == dir_.offset && last.unit == unit && last.start + last.length == start &&
            lengths[i] <= UINT64_MAX - last.length) {
          last.length += lengths[i];
          continue;
        }
      }
      runs_.push_back({start, lengths[i], unit, dir_.offset});
    }
    done += n;
  }
}

void ImageData::Settle(const PendingReversals& pending, uint64_t fileSize, Findings* findings) {
  std::sort(runs_.begin(), runs_.end(), [](const ImageRun& a, const ImageRun& b) { return a.start < b.start; });
  std::vector<ImageRun> joined;
  for (const ImageRun& run : runs_) {
    if (run.start > fileSize || run.length > fileSize - run.start) {
      findings->Note("can't convert: image data of the ifd at %lu runs past the end of the file\n",
                     static_cast<unsigned long>(run.dir));
      return;
    }
    if (!joined.empty() && run.start <= joined.back().start + joined.back().length) {
      ImageRun& last = joined.back();
      // Two images that share bytes reverse them once, if they read them as
      // the same samples.
      if (last.unit != run.unit || (run.start - last.start) % run.unit != 0) {
        findings->Note("can't convert: the ifds at %lu and %lu read the same bytes as samples of different widths\n",
                       static_cast<unsigned long>(last.dir), static_cast<unsigned long>(run.dir));
        return;
      }
      last.length = std::max(last.start + last.length, run.start + run.length) - last.start;
      continue;
    }
    joined.push_back(run);
  }
  for (const ImageRun& run : joined) {
    if (pending.AnyRecordedIn(run.start, run.start + run.length)) {
      findings->Note("can't convert: image data of the ifd at %lu lies over the file's structure\n",
                     static_cast<unsigned long>(run.dir));
      return;
    }
  }
  // Read in either order, the entries that say how an image is stored
  // must say the same, or a second conversion would not undo the first.
  for (const ImageRun& bytes : describingBytes_) {
    const uint64_t end = std::min(bytes.start + bytes.length, fileSize);
    if (bytes.start >= end) continue;  // past the end of the file: under nothing
    const bool underImage = std::any_of(joined.begin(), joined.end(), [&](const ImageRun& run) {
      return run.start < end && bytes.start < run.start + run.length;
    });
    if (underImage || pending.AnyRecordedIn(bytes.start, end)) {
      findings->Note("can't convert: values that describe the image of the ifd at %lu lie under values to reverse\n",
                     static_cast<unsigned long>(bytes.dir));
      return;
    }
  }
  runs_ = std::move(joined);
}

}  // namespace flip
