#include "reverse/commit/batches.h"

#include <algorithm>
#include <cstring>

namespace flip {

using namespace journal;

namespace {

// What describing one sector may take at most: its checksum, its states,
// and the value or sample across its end.
constexpr uint64_t kSectorCost = 8 + kStatesItemBytes + kSavedItemBytes + 8;
// An extent's own item, and the value or sample across its start.
constexpr uint64_t kExtentCost = kExtentItemBytes + kSavedItemBytes + 8;

uint64_t RoundUp(uint64_t offset) { return (offset + kSectorBytes - 1) / kSectorBytes * kSectorBytes; }

BatchBudget budget{limits::kCommitBatchBytes, limits::kJournalRecordBytes};

}  // namespace

void SetBatchBudget(const BatchBudget* newBudget) {
  budget = newBudget != nullptr ? *newBudget : BatchBudget{limits::kCommitBatchBytes, limits::kJournalRecordBytes};
}

size_t BatchDataBytes(const Changes& changes) {
  return static_cast<size_t>(std::clamp<uint64_t>(RoundUp(changes.fileLength), kSectorBytes, budget.dataBytes));
}

size_t RecordBufferBytes(const Changes& changes) {
  // No more than the whole file's changes could take, for a small file.
  uint64_t whole = SectorsIn(changes.fileLength) * (kSectorCost + kExtentCost + kImageItemBytes) +
                   changes.images.runs.size() * kImageItemBytes;
  for (const Substitution& s : changes.substitutions) whole += kSavedItemBytes + Pad8(s.length);
  const uint64_t room = std::min<uint64_t>(whole + kExtentCost + kSectorCost, budget.recordBytes);
  return static_cast<size_t>(kRecordHeadBytes + room + kRecordSlackBytes + kRecordTailBytes);
}

BatchMaker::BatchMaker(const Changes& changes, FileAccess& file, unsigned char* data, unsigned char* record)
    : changes_(changes),
      file_(file),
      data_(data),
      record_(record),
      dataBytes_(BatchDataBytes(changes)),
      recordBudget_(RecordBufferBytes(changes) - kRecordHeadBytes - kRecordSlackBytes - kRecordTailBytes),
      recordEnd_(record + RecordBufferBytes(changes) - kRecordTailBytes) {
  valuesHead_.present = changes_.values.NextRecorded(0, &valuesHead_.start, &valuesHead_.end);
}

BatchMaker::Source BatchMaker::First(uint64_t* start, uint64_t* end) const {
  Source first = Source::kNone;
  auto consider = [&](Source source, uint64_t from, uint64_t to) {
    if (first == Source::kNone || from < *start) {
      first = source;
      *start = from;
      *end = to;
    }
  };
  if (valuesHead_.present) consider(Source::kValues, valuesHead_.start, valuesHead_.end);
  if (heads_.image < changes_.images.runs.size()) {
    const ImageRun& run = changes_.images.runs[heads_.image];
    consider(Source::kImage, std::max(run.start, heads_.imageFrom), run.start + run.length);
  }
  if (heads_.substitution < changes_.substitutions.size()) {
    const Substitution& s = changes_.substitutions[heads_.substitution];
    consider(Source::kSubstitution, std::max(s.offset, heads_.substitutionFrom), s.offset + s.length);
  }
  return first;
}

void BatchMaker::Consume(Source source, uint64_t end, uint64_t upTo) {
  const bool whole = upTo >= end;
  switch (source) {
    case Source::kValues:
      heads_.valuesFrom = std::min(end, upTo);
      valuesHead_.present = changes_.values.NextRecorded(heads_.valuesFrom, &valuesHead_.start, &valuesHead_.end);
      break;
    case Source::kImage:
      heads_.imageFrom = whole ? 0 : upTo;
      heads_.image += whole ? 1 : 0;
      break;
    case Source::kSubstitution:
      heads_.substitutionFrom = whole ? 0 : upTo;
      heads_.substitution += whole ? 1 : 0;
      break;
    case Source::kNone:
      break;
  }
}

bool BatchMaker::NextExtent(uint64_t maxBytes, uint64_t budget, uint64_t* start, uint64_t* end) {
  uint64_t from, to;
  Source source = First(&from, &to);
  if (source == Source::kNone || budget < kExtentCost + kSectorCost) return false;
  const uint64_t a = from / kSectorBytes * kSectorBytes;
  uint64_t b = a, cost = kExtentCost;
  while (source != Source::kNone) {
    // A change past a gap of more than a sector's worth begins another
    // extent.
    if (b > a && from >= b && from - b >= limits::kMaxWriteGap) break;
    const uint64_t pieceCost = source == Source::kImage          ? kImageItemBytes
                               : source == Source::kSubstitution ? kSavedItemBytes + Pad8(to - from)
                                                                 : 0;
    // As far as its sectors go, as far as the batch's room and the record's
    // budget allow.
    uint64_t grow = std::max(std::min(RoundUp(to), changes_.fileLength), b);
    grow = std::min(grow, a + maxBytes);
    const uint64_t affordable = budget > cost + pieceCost ? (budget - cost - pieceCost) / kSectorCost : 0;
    grow = std::min(grow, b + affordable * kSectorBytes);
    if (from >= grow) break;  // none of it fits
    cost += pieceCost + SectorsIn(grow - b) * kSectorCost;
    b = grow;
    Consume(source, to, b);
    source = First(&from, &to);
  }
  *start = a;
  *end = b;
  return b > a;
}

int BatchMaker::Next(size_t* payloadBytes) {
  unsigned char* const payload = record_ + kRecordHeadBytes;
  out_ = payload;
  size_t used = 0;
  for (;;) {
    uint64_t start, end;
    // The record's budget, of which the changes within an extent's last
    // sector may take a little more (the record buffer's slack).
    const auto spent = static_cast<uint64_t>(out_ - payload);
    const uint64_t budget = recordBudget_ > spent ? recordBudget_ - spent : 0;
    if (dataBytes_ - used < kSectorBytes || !NextExtent(dataBytes_ - used, budget, &start, &end)) break;
    if (const int error = DescribeExtent(start, end, data_ + used); error != 0) return error;
    used += end - start;
  }
  *payloadBytes = static_cast<size_t>(out_ - payload);
  return 0;
}

bool BatchMaker::Room(uint64_t bytes) const {
  return bytes <= static_cast<uint64_t>(recordEnd_ - out_);
}

unsigned char* BatchMaker::Put(uint64_t value) {
  Store(out_, value);
  out_ += 8;
  return out_ - 8;
}

int BatchMaker::Save(uint64_t offset, uint64_t length, uint64_t unit, uint64_t start, uint64_t end,
                     const unsigned char* bytes, const Carried* before) {
  if (!Room(kSavedItemBytes + Pad8(length))) return EOVERFLOW;
  Put(kSavedItem);
  Put(offset);
  Put(length);
  Put(unit);
  unsigned char* const original = out_;
  std::memset(out_, 0, Pad8(length));
  out_ += Pad8(length);
  // Before the extent: only what crosses its start, carried from the one
  // before. In it: the buffer, not yet converted there. After it: the file,
  // not yet written there.
  if (offset < start) {
    if (before == nullptr || before->offset != offset || before->length != length) return EINVAL;
    std::memcpy(original, before->bytes, start - offset);
  }
  const uint64_t inFrom = std::max(offset, start), inTo = std::min(offset + length, end);
  if (inFrom < inTo) std::memcpy(original + (inFrom - offset), bytes + (inFrom - start), inTo - inFrom);
  if (offset + length > end) {
    if (const int error = file_.ReadAt(end, original + (end - offset), offset + length - end); error != 0) {
      return error;
    }
    carried_.present = true;
    carried_.offset = offset;
    carried_.length = length;
    carried_.unit = unit;
    std::memcpy(carried_.bytes, original, length);
  }
  return 0;
}

int BatchMaker::DescribeExtent(uint64_t start, uint64_t end, unsigned char* bytes) {
  const auto& images = changes_.images.runs;
  if (!Room(kExtentItemBytes + 8 * SectorsIn(end - start))) return EOVERFLOW;
  Put(kExtentItem);
  Put(start);
  Put(end - start);
  unsigned char* const checksums = out_;
  out_ += 8 * SectorsIn(end - start);
  // The extent's items as they are written, for converting its sectors.
  ExtentItems extent;
  extent.start = start;
  extent.length = end - start;
  extent.checksums = checksums;
  extent.images = out_;

  // The samples wholly inside the extent, run by run; those across its
  // ends are saved items.
  for (size_t i = imageItem_; i < images.size() && images[i].start < end; ++i) {
    const ImageRun& run = images[i];
    const uint64_t unit = changes_.images.Unit(run), runEnd = run.start + run.length;
    if (runEnd <= start) continue;
    const uint64_t first = run.start >= start ? run.start : run.start + (start - run.start + unit - 1) / unit * unit;
    const uint64_t last = std::min(runEnd, end);
    if (first >= last || last - first < unit) continue;
    if (!Room(kImageItemBytes)) return EOVERFLOW;
    Put(kImageItem);
    Put(first);
    Put((last - first) / unit * unit);
    Put(unit);
    ++extent.imageCount;
  }
  while (imageItem_ < images.size() && images[imageItem_].start + images[imageItem_].length <= end) ++imageItem_;
  extent.rest = out_;
  Converter converter(extent, checksums);

  // Read a cache's worth at a time, and described and converted while it is
  // there; the sectors near a chunk's end once the next chunk is in, for
  // what begins there and ends past it (an extra write's bytes, at most).
  constexpr uint64_t kLag = (limits::kMaxExtraWriteBytes + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
  uint64_t described = start;
  for (uint64_t read = start; read < end;) {
    const uint64_t chunkEnd = std::min(end, read + limits::kCacheChunkBytes);
    if (const int error = file_.ReadAt(read, bytes + (read - start), chunkEnd - read); error != 0) return error;
    if (read == start) {
      // What crosses the extent's start was carried from the extent before;
      // its first item, as it lies first.
      const bool crosses = carried_.present && carried_.offset < start && carried_.offset + carried_.length > start;
      if (crosses) {
        const Carried before = carried_;
        carried_.present = false;
        // (Carried on again when it crosses this extent's end too.)
        if (const int error = Save(before.offset, before.length, before.unit, start, end, bytes, &before); error != 0) {
          return error;
        }
      } else {
        carried_.present = false;
      }
    }
    read = chunkEnd;
    const uint64_t upTo = read == end ? end : std::max(described, read - std::min(read, kLag));
    if (const int error = DescribeSectors(start, end, bytes, described, upTo, &converter); error != 0) return error;
    described = upTo;
  }
  return 0;
}

int BatchMaker::DescribeSectors(uint64_t start, uint64_t end, unsigned char* bytes, uint64_t from, uint64_t to,
                                Converter* converter) {
  for (uint64_t sectorStart = from; sectorStart < to; sectorStart += kSectorBytes) {
    const auto n = static_cast<size_t>(std::min<uint64_t>(kSectorBytes, end - sectorStart));
    if (const int error = DescribeSector(start, end, bytes, sectorStart, n, converter->checksums); error != 0) {
      return error;
    }
    // Converted while it is in the cache: its new bytes are what the
    // record now says they are (it reads the bytes after it, not yet
    // converted, for what crosses its end).
    converter->extent.restBytes = static_cast<size_t>(out_ - converter->extent.rest);
    if (!ConvertSectors(converter->extent, &converter->cursor, &converter->image, bytes + (sectorStart - start),
                        sectorStart, sectorStart + n, [&](uint64_t offset) { return NewBytes(offset); })) {
      return EINVAL;
    }
  }
  return 0;
}

const unsigned char* BatchMaker::NewBytes(uint64_t offset) {
  const auto& subs = changes_.substitutions;
  const auto it = std::lower_bound(subs.begin(), subs.end(), offset,
                                   [](const Substitution& s, uint64_t at) { return s.offset < at; });
  if (it == subs.end() || it->offset != offset) return nullptr;
  if (it->bytes != nullptr) return it->bytes;
  // Asked for again for each sector the substitution touches: read once.
  if (readFor_ == offset) return read_;
  const auto n = static_cast<size_t>(std::min(it->fromLength, it->length));
  readFor_ = UINT64_MAX;
  if (it->length > sizeof read_ || (n > 0 && file_.ReadAt(it->from, read_, n) != 0)) return nullptr;
  std::memset(read_ + n, 0, static_cast<size_t>(it->length) - n);
  readFor_ = offset;
  return read_;
}

int BatchMaker::DescribeSector(uint64_t start, uint64_t end, const unsigned char* bytes, uint64_t sectorStart,
                               size_t n, unsigned char* checksums) {
  const auto& images = changes_.images.runs;
  const auto& subs = changes_.substitutions;
  const uint64_t sectorEnd = sectorStart + n;
  Store(checksums + 8 * ((sectorStart - start) / kSectorBytes), SectorChecksum(bytes + (sectorStart - start), n));
  if (changes_.values.AnyRecordedIn(sectorStart, sectorEnd)) {
    if (!Room(kStatesItemBytes)) return EOVERFLOW;
    Put(kStatesItem);
    Put(sectorStart);
    std::memset(out_, 0, kStateBytes);
    changes_.values.CopyStates(sectorStart, n, out_);
    out_ += kStateBytes;
  }
  // Bytes set outright that begin in this sector, kept whole.
  for (; substitutionItem_ < subs.size() && subs[substitutionItem_].offset < sectorEnd; ++substitutionItem_) {
    const Substitution& s = subs[substitutionItem_];
    if (s.offset < sectorStart) continue;  // crossed the extent's start: carried
    if (const int error = Save(s.offset, s.length, 0, start, end, bytes, nullptr); error != 0) return error;
  }
  // The value or sample across the sector's end, if any.
  if (sectorEnd >= changes_.fileLength) return 0;
  uint64_t valueStart;
  unsigned width;
  if (changes_.values.ValueAcross(sectorEnd, &valueStart, &width)) {
    return Save(valueStart, width, width, start, end, bytes, nullptr);
  }
  while (imageAcross_ < images.size() && images[imageAcross_].start + images[imageAcross_].length <= sectorEnd) {
    ++imageAcross_;
  }
  if (imageAcross_ == images.size()) return 0;
  const ImageRun& run = images[imageAcross_];
  const uint32_t unit = changes_.images.Unit(run);
  const uint64_t into = (sectorEnd - run.start) % unit;
  if (run.start >= sectorEnd || into == 0) return 0;
  return Save(sectorEnd - into, unit, unit, start, end, bytes, nullptr);
}

}  // namespace flip
