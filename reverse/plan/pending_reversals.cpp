#include "reverse/plan/pending_reversals.h"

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

PendingReversals::Chunk& PendingReversals::MakeChunk(uint64_t chunkIndex) {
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

unsigned PendingReversals::StateAt(uint64_t pos) const {
  const Chunk* chunk = FindChunk(pos >> kChunkBytesShift);
  if (chunk == nullptr) return 0;
  const Region& region = chunk->regions[(pos >> kRegionShift) & ((1u << kChunkShift) - 1)];
  return (region[pos / 4 % kQuadsPerRegion] >> (2 * (pos % 4))) & 3u;
}

void PendingReversals::Forget(uint64_t start, uint64_t end) {
  for (uint64_t pos = start; pos < end; ++pos) {
    const uint64_t chunkIndex = pos >> kChunkBytesShift;
    if (chunkIndex >= chunks_.size() || !chunks_[chunkIndex]) continue;
    Region& region = chunks_[chunkIndex]->regions[(pos >> kRegionShift) & ((1u << kChunkShift) - 1)];
    uint8_t& quad = region[pos / 4 % kQuadsPerRegion];
    const unsigned shift = 2 * (pos % 4);
    if (((quad >> shift) & 3u) != 0) {
      quad = static_cast<uint8_t>(quad & ~(3u << shift));
      --recordedBytes_;
    }
  }
  recent_ = {};  // a run remembered there is no longer recorded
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

bool PendingReversals::NextRecorded(uint64_t from, uint64_t* start, uint64_t* end) const {
  constexpr uint64_t kRegionBytes = uint64_t{1} << kRegionShift;
  for (uint64_t chunk = from >> kChunkBytesShift; chunk < chunks_.size(); ++chunk) {
    if (!chunks_[chunk]) continue;
    const uint64_t chunkBase = chunk << kChunkBytesShift;
    uint64_t region = from > chunkBase ? (from - chunkBase) >> kRegionShift : 0;
    for (; region < chunks_[chunk]->regions.size(); ++region) {
      const Region& states = chunks_[chunk]->regions[region];
      if (Untouched(states)) continue;
      const uint64_t base = chunkBase + region * kRegionBytes;
      // The first recorded byte of the region at or after `from`, a state
      // byte (4 file bytes) at a time, and its last recorded byte.
      const uint64_t fromByte = from > base ? from - base : 0;
      uint64_t first = kRegionBytes;
      for (uint64_t q = fromByte / 4; q < kQuadsPerRegion && first == kRegionBytes; ++q) {
        unsigned lanes = states[q];
        if (q == fromByte / 4) lanes &= ~((1u << (2 * (fromByte % 4))) - 1);
        if (lanes != 0) first = 4 * q + static_cast<unsigned>(std::countr_zero(lanes)) / 2;
      }
      if (first == kRegionBytes) continue;
      uint64_t high = kQuadsPerRegion - 1;
      while (states[high] == 0) --high;
      const uint64_t last = 4 * high + (31u - static_cast<unsigned>(std::countl_zero(static_cast<unsigned>(states[high])))) / 2;
      *start = base + first;
      *end = base + last + 1;
      return true;
    }
  }
  return false;
}

void PendingReversals::CopyStates(uint64_t start, uint64_t n, uint8_t* out) const {
  const uint64_t stateBytes = (n + 3) / 4;
  for (uint64_t done = 0; done < stateBytes;) {
    const uint64_t at = start + 4 * done;
    const Chunk* chunk = FindChunk(at >> kChunkBytesShift);
    // The state bytes of the rest of this region, or of the rest asked for.
    const uint64_t inRegion = (at & ((uint64_t{1} << kRegionShift) - 1)) / 4;
    const uint64_t take = std::min<uint64_t>(stateBytes - done, kQuadsPerRegion - inRegion);
    if (chunk == nullptr) {
      std::memset(out + done, 0, take);
    } else {
      const Region& region = chunk->regions[(at >> kRegionShift) & ((1u << kChunkShift) - 1)];
      std::memcpy(out + done, region.data() + inRegion, take);
    }
    done += take;
  }
  // The bytes past n in the last state byte are none of the caller's.
  if (n % 4 != 0) out[stateBytes - 1] &= static_cast<uint8_t>((1u << (2 * (n % 4))) - 1);
}

bool PendingReversals::ValueAcross(uint64_t boundary, uint64_t* start, unsigned* width) const {
  if (boundary == 0 || StateAt(boundary) != kContinued) return false;
  // A later byte of a value always follows the value's first byte, at most
  // seven bytes before.
  uint64_t first = boundary - 1;
  while (StateAt(first) == kContinued) --first;
  *start = first;
  *width = WidthAt(first, StateAt(first));
  return true;
}

void ReverseByStates(const uint8_t* states, unsigned char* bytes, size_t n) {
  constexpr unsigned kBytesPerStateWord = 32;
  constexpr uint64_t kStart = PendingReversals::kStartWide, kMore = PendingReversals::kContinued;
  constexpr uint64_t kOneLong = kStart | kMore << 2 | kMore << 4 | kMore << 6;
  constexpr uint64_t kEightLongs = kOneLong * 0x0101010101010101ull;
  auto stateAt = [&](size_t i) { return i < n ? (states[i / 4] >> (2 * (i % 4))) & 3u : 0u; };
  for (size_t wordAt = 0; wordAt < n; wordAt += kBytesPerStateWord) {
    // The states of 32 bytes, those past n untouched.
    uint64_t word = 0;
    std::memcpy(&word, states + wordAt / 4, std::min<size_t>(8, (n - wordAt + 3) / 4));
    if (n - wordAt < kBytesPerStateWord) word &= (uint64_t{1} << (2 * (n - wordAt))) - 1;
    if (word == 0) continue;  // 32 bytes between values
    // Eight 4-byte values in a row, as in an array of offsets; the last is
    // no first half of an 8-byte value.
    if (word == kEightLongs && stateAt(wordAt + kBytesPerStateWord) != kMore) {
      ReverseUnits(bytes + wordAt, kBytesPerStateWord, 4);
      continue;
    }
    // The lanes where a value starts hold 1 or 2: exactly one of their two
    // bits is set.
    for (uint64_t starts = (word ^ (word >> 1)) & 0x5555555555555555ull; starts != 0; starts &= starts - 1) {
      const size_t at = wordAt + static_cast<unsigned>(std::countr_zero(starts)) / 2;
      const unsigned state = stateAt(at);
      const size_t width = state == PendingReversals::kStartShort ? 2 : stateAt(at + 4) == kMore ? 8 : 4;
      if (at + width <= n) ReverseUnits(bytes + at, width, static_cast<unsigned>(width));
    }
  }
}

}  // namespace flip
