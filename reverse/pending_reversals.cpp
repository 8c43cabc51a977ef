#include "reverse/pending_reversals.h"

#include "common/byte_swap.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace flip {

uint64_t PendingReversals::Pattern(uint64_t start, unsigned width) {
  // By width (2, 4 or 8) and by where the run starts within 8 bytes: a word
  // holds 32 bytes, a whole number of values of every width.
  static constexpr auto kPatterns = [] {
    std::array<std::array<uint64_t, 8>, 3> patterns{};
    for (unsigned w = 0; w < 3; ++w) {
      const unsigned width = 2u << w;
      for (unsigned shift = 0; shift < 8; ++shift) {
        uint64_t pattern = 0;
        for (unsigned lane = 0; lane < 32; ++lane) {
          // How far this byte lies into its value, for values from `shift` on.
          const unsigned phase = (lane + 8u - shift) & (width - 1u);
          const uint64_t state = phase != 0 ? kContinued : width == 2 ? kStartShort : kStartWide;
          pattern |= state << (2 * lane);
        }
        patterns[w][shift] = pattern;
      }
    }
    return patterns;
  }();
  return kPatterns[width == 2 ? 0 : width == 4 ? 1 : 2][start & 7u];
}

const PendingReversals::Chunk* PendingReversals::FindChunk(uint64_t chunkIndex) const {
  return chunkIndex < chunks_.size() ? chunks_[chunkIndex].get() : nullptr;
}

PendingReversals::Chunk& PendingReversals::ObtainChunk(uint64_t chunkIndex) {
  // Offsets stay below 2^33 (a 32-bit position after a 32-bit start), so
  // this index has at most 2^17 places.
  if (chunkIndex >= chunks_.size()) chunks_.resize(chunkIndex + 1);
  if (!chunks_[chunkIndex]) chunks_[chunkIndex] = std::make_unique<Chunk>();
  return *chunks_[chunkIndex];
}

bool PendingReversals::Untouched(const Region& region) {
  uint64_t any = 0;
  for (size_t i = 0; i < region.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, region.data() + i, 8);
    any |= word;
  }
  return any == 0;
}

namespace {

size_t RunSlot(uint64_t start, uint64_t count, unsigned width) {
  return static_cast<size_t>(((start + count * 0x632BE59BD9B4E019ull + width) * 0x9E3779B97F4A7C15ull) >> 58);
}

}  // namespace

bool PendingReversals::SeenBefore(uint64_t start, uint64_t count, unsigned width) const {
  const Run& run = recent_[RunSlot(start, count, width)];
  return run.width == width && run.start == start && run.count == count;
}

void PendingReversals::Remember(uint64_t start, uint64_t count, unsigned width) {
  recent_[RunSlot(start, count, width)] = Run{start, count, width};
}

namespace {

// 2-bit lanes of one 64-bit word of states: 32 file bytes.
constexpr unsigned kBytesPerWord = 32;
constexpr uint64_t kEvenBits = 0x5555555555555555ull;

uint64_t LoadWord(const uint8_t* states) {
  uint64_t word;
  std::memcpy(&word, states, 8);
  return word;
}
void StoreWord(uint8_t* states, uint64_t word) { std::memcpy(states, &word, 8); }

// One bit per lane that is not zero, in the lane's low bit.
constexpr uint64_t Occupied64(uint64_t lanes) { return (lanes | lanes >> 1) & kEvenBits; }

constexpr unsigned CountLanes64(uint64_t occupied) {
  occupied = (occupied & 0x3333333333333333ull) + ((occupied >> 2) & 0x3333333333333333ull);
  occupied = (occupied + (occupied >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<unsigned>((occupied * 0x0101010101010101ull) >> 56);
}

// The lanes of file bytes [low, high) of a word, 0 <= low < high <= 32.
constexpr uint64_t LaneMask(unsigned low, unsigned high) {
  const uint64_t below = high == kBytesPerWord ? ~0ull : (1ull << (2 * high)) - 1;
  return below & ~((1ull << (2 * low)) - 1);
}

// The word of states of a chunk's 32 file bytes from 32 * word on, given
// the chunk's regions (8 words each).
template <class Region>
auto WordAt(Region* regions, uint32_t word) {
  return regions[word / 8].data() + 8 * (word % 8);
}

}  // namespace

bool PendingReversals::MarkIn(Chunk& chunk, const Stretch& s, uint64_t* added) {
  Region* regions = chunk.regions.data();
  // One word: the lanes of `mask` are to hold the run's states.
  auto markWord = [&](uint32_t word, uint64_t mask) {
    uint8_t* at = WordAt(regions, word);
    const uint64_t states = LoadWord(at);
    const uint64_t marked = (states & ~mask) | (s.pattern & mask);
    // Every byte holds the state this run gives it already, as where the
    // same values were recorded before: nothing to check or change.
    if (marked == states) return true;
    // A byte may be untouched or hold exactly the state this run gives it;
    // a byte in any other state belongs to a conflicting value.
    const uint64_t present = states & mask;
    if ((Occupied64(present) & Occupied64(present ^ (s.pattern & mask))) != 0) return false;
    undo_.emplace_back(at, states);
    *added += CountLanes64(Occupied64(mask) & ~Occupied64(states));
    StoreWord(at, marked);
    return true;
  };
  const uint32_t first = s.begin / kBytesPerWord, last = (s.end - 1) / kBytesPerWord;
  const uint64_t firstMask = LaneMask(s.begin - first * kBytesPerWord, kBytesPerWord);
  const uint64_t lastMask = LaneMask(0, s.end - last * kBytesPerWord);
  if (first == last) return markWord(first, firstMask & lastMask);
  if (!markWord(first, firstMask)) return false;
  for (uint32_t word = first + 1; word < last; ++word) {
    // Whole words; those recorded before by the same values are passed over.
    if (LoadWord(WordAt(regions, word)) != s.pattern && !markWord(word, ~0ull)) return false;
  }
  return markWord(last, lastMask);
}

unsigned PendingReversals::WidthAt(uint64_t pos, unsigned state) const {
  if (state == kStartShort) return 2;
  return eightByteValues_ && StateAt(pos + 4) == kContinued ? 8 : 4;
}

bool PendingReversals::WideValuesFit(uint64_t start, uint64_t count) const {
  for (uint64_t at = start; at < start + 8 * count; at += 8) {
    const unsigned first = StateAt(at);
    unsigned continued = 0;
    for (unsigned i = 1; i < 8; ++i) continued += StateAt(at + i) == kContinued;
    const bool untouched = first == 0 && continued == 0;
    // A recorded 8-byte value here, ending here: nothing follows it.
    const bool same = first == kStartWide && continued == 7 && StateAt(at + 8) != kContinued;
    if (!untouched && !same) return false;
  }
  return true;
}

bool PendingReversals::Add(uint64_t start, uint64_t count, unsigned width) {
  if (count == 0) return true;
  const uint64_t end = start + count * width;
  const uint64_t pattern = Pattern(start, width);
  // What the shared first state of 4- and 8-byte values cannot show: an
  // 8-byte value over a 4-byte one starting at the same place, or a 4-byte
  // run ending inside an 8-byte value.
  if (width == 8) {
    if (!WideValuesFit(start, count)) return false;
    eightByteValues_ = true;
  } else if (width == 4 && eightByteValues_ && StateAt(end) == kContinued) {
    return false;
  }
  if (start / kBytesPerWord == (end - 1) / kBytesPerWord) {
    // Within one word of states, as nearly every run of a directory is.
    // A chunk made here is all untouched, so the run fits and is marked.
    const uint64_t base = start / kBytesPerWord * kBytesPerWord;
    uint8_t* at = WordAt(ObtainChunk(start >> kChunkBytesShift).regions.data(),
                         static_cast<uint32_t>((base & ((1u << kChunkBytesShift) - 1)) / kBytesPerWord));
    const uint64_t mask = LaneMask(static_cast<unsigned>(start - base), static_cast<unsigned>(end - base));
    const uint64_t states = LoadWord(at);
    const uint64_t present = states & mask;
    if ((Occupied64(present) & Occupied64(present ^ (pattern & mask))) != 0) return false;
    recordedBytes_ += CountLanes64(Occupied64(mask) & ~Occupied64(states));
    StoreWord(at, (states & ~mask) | (pattern & mask));
    return true;
  }
  // Its bytes hold its states already and keep them: it fits, and marking
  // it again changes nothing.
  if (SeenBefore(start, count, width)) return true;
  constexpr uint64_t kChunkBytes = uint64_t{1} << kChunkBytesShift;
  const uint64_t firstChunk = start >> kChunkBytesShift;
  const uint64_t lastChunk = (end - 1) >> kChunkBytesShift;
  // The stretch of the run in one of its chunks.
  auto stretchIn = [&](uint64_t chunkIndex) {
    const uint64_t base = chunkIndex << kChunkBytesShift;
    return Stretch{static_cast<uint32_t>(std::max(start, base) - base),
                   static_cast<uint32_t>(std::min(end, base + kChunkBytes) - base), pattern};
  };
  // Checked and marked in one pass; a run that does not fit has the words
  // it changed put back, and leaves the record as it was.
  undo_.clear();
  uint64_t added = 0;
  for (uint64_t index = firstChunk; index <= lastChunk; ++index) {
    if (MarkIn(ObtainChunk(index), stretchIn(index), &added)) continue;
    for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) StoreWord(it->first, it->second);
    return false;
  }
  recordedBytes_ += added;
  Remember(start, count, width);
  return true;
}

PendingReversals::RegionView PendingReversals::View(uint64_t regionIndex, const Region& states) {
  size_t low = 0, high = states.size();  // the state bytes that are not 0
  while (states[low] == 0) ++low;        // a region exists only with some value
  while (states[high - 1] == 0) --high;
  const auto firstLane = static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(states[low]))) / 2;
  const auto lastLane = (31u - static_cast<unsigned>(std::countl_zero(static_cast<unsigned>(states[high - 1])))) / 2;
  return {regionIndex * kQuadsPerRegion * 4, states.data(), static_cast<uint32_t>(4 * low + firstLane),
          static_cast<uint32_t>(4 * (high - 1) + lastLane + 1)};
}

unsigned PendingReversals::StateAt(uint64_t pos) const {
  const Chunk* chunk = FindChunk(pos >> kChunkBytesShift);
  if (chunk == nullptr) return 0;
  const Region& region = chunk->regions[(pos >> kRegionShift) & ((1u << kChunkShift) - 1)];
  return (region[pos / 4 % kQuadsPerRegion] >> (2 * (pos % 4))) & 3u;
}

bool PendingReversals::AnyRecordedIn(uint64_t start, uint64_t end) const {
  constexpr uint64_t kChunkBytes = uint64_t{1} << kChunkBytesShift;
  for (uint64_t at = start; at < end;) {
    const uint64_t chunkEnd = (at / kChunkBytes + 1) * kChunkBytes;
    const uint64_t stop = std::min(end, chunkEnd);
    if (const Chunk* chunk = FindChunk(at >> kChunkBytesShift); chunk != nullptr) {
      // A word of states at a time: 32 file bytes.
      const auto begin = static_cast<uint32_t>(at % kChunkBytes), finish = static_cast<uint32_t>(stop - at) + begin;
      for (uint32_t word = begin / kBytesPerWord; word * kBytesPerWord < finish; ++word) {
        const uint32_t base = word * kBytesPerWord;
        const uint64_t mask = LaneMask(begin > base ? begin - base : 0, std::min(finish - base, kBytesPerWord));
        if ((LoadWord(WordAt(chunk->regions.data(), word)) & mask) != 0) return true;
      }
    }
    at = stop;
  }
  return false;
}

void PendingReversals::Widen(uint64_t* start, uint64_t* end) const {
  if (*start >= *end) return;
  // A later byte of a value always follows the value's first byte.
  while (StateAt(*start) == kContinued) --*start;
  uint64_t last = *end - 1;
  while (StateAt(last) == kContinued) --last;
  if (const unsigned state = StateAt(last); state != 0) *end = std::max(*end, last + WidthAt(last, state));
}

unsigned char* PendingReversals::ReverseValues(const RegionView& region, unsigned char* bytes, uint64_t bytesAt,
                                               unsigned char* saved) const {
  constexpr uint64_t kOneLong = kStartWide | kContinued << 2 | kContinued << 4 | kContinued << 6;
  constexpr uint64_t kEightLongs = kOneLong * 0x0101010101010101ull;
  for (unsigned word = region.first / kBytesPerWord; word * kBytesPerWord < region.end; ++word) {
    const uint64_t states = LoadWord(region.states + 8 * word);
    if (states == 0) continue;  // 32 bytes between values
    const uint64_t wordAt = region.base + word * kBytesPerWord;
    if (states == kEightLongs) {  // eight 4-byte values in a row, as in an array of offsets
      unsigned char* at = bytes + (wordAt - bytesAt);
      if (saved != nullptr) saved = std::copy(at, at + kBytesPerWord, saved);
      ReverseUnits(at, kBytesPerWord, 4);
      continue;
    }
    // The lanes where a value starts hold 1 or 2: exactly one of their two
    // bits is set. A pointer is formed only to a recorded byte, as the
    // buffer may begin after the word's first bytes.
    for (uint64_t starts = (states ^ (states >> 1)) & kEvenBits; starts != 0; starts &= starts - 1) {
      const unsigned bit = static_cast<unsigned>(std::countr_zero(starts));
      const uint64_t pos = wordAt + bit / 2;
      unsigned char* value = bytes + (pos - bytesAt);
      const unsigned width = WidthAt(pos, (states >> bit) & 3u);
      if (saved != nullptr) saved = std::copy(value, value + width, saved);
      ReverseUnits(value, width, width);
    }
  }
  return saved;
}

}  // namespace flip
