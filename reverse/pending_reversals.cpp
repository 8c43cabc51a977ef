#include "reverse/pending_reversals.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace flip {
namespace {



}  // namespace

uint8_t PendingReversals::Pattern(uint64_t start, unsigned width) {
  // By width (2 or 4) and by where the run starts within its 4-byte group.
  static constexpr auto kPatterns = [] {
    std::array<std::array<uint8_t, 4>, 2> patterns{};
    for (unsigned w = 2; w <= 4; w += 2) {
      for (unsigned shift = 0; shift < 4; ++shift) {
        uint8_t pattern = 0;
        for (unsigned lane = 0; lane < 4; ++lane) {
          // How far this byte lies into its value, for values from `shift` on.
          const unsigned phase = (lane + 4u - shift) & (w - 1u);
          const unsigned state = phase != 0 ? kContinued : w == 2 ? kStartShort : kStartLong;
          pattern = static_cast<uint8_t>(pattern | state << (2 * lane));
        }
        patterns[w / 4][shift] = pattern;
      }
    }
    return patterns;
  }();
  return kPatterns[width / 4][start & 3u];
}

const PendingReversals::Region* PendingReversals::Find(uint64_t regionIndex) const {
  if (regionIndex == foundIndex_) return found_;
  const auto found = regions_.find(regionIndex);
  if (found == regions_.end()) return nullptr;
  foundIndex_ = regionIndex;
  found_ = &found->second;
  return found_;
}

PendingReversals::Region& PendingReversals::Obtain(uint64_t regionIndex) {
  // A directory and its values usually span two regions, and its runs go
  // back and forth between them: the last two regions are kept at hand.
  if (regionIndex == obtainedIndex_[0]) return *obtained_[0];
  if (regionIndex != obtainedIndex_[1]) {
    // A new region starts all untouched. Elements of the map keep their
    // addresses when it grows, so the kept pointers stay valid.
    obtainedIndex_[1] = regionIndex;
    obtained_[1] = &regions_[regionIndex];
  }
  std::swap(obtainedIndex_[0], obtainedIndex_[1]);
  std::swap(obtained_[0], obtained_[1]);
  return *obtained_[0];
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

// Calls f(word index, lane mask) for each word the stretch touches.
template <class F>
bool ForEachWord(unsigned begin, unsigned end, F&& f) {
  for (unsigned word = begin / kBytesPerWord; word * kBytesPerWord < end; ++word) {
    const unsigned base = word * kBytesPerWord;
    const unsigned low = begin > base ? begin - base : 0;
    const unsigned high = end < base + kBytesPerWord ? end - base : kBytesPerWord;
    if (!f(word, LaneMask(low, high))) return false;
  }
  return true;
}

}  // namespace

bool PendingReversals::FitsIn(const Region& region, const Stretch& s) {
  return ForEachWord(s.begin, s.end, [&](unsigned word, uint64_t mask) {
    const uint64_t present = LoadWord(region.data() + 8 * word) & mask;
    // A byte may be untouched or hold exactly the state this run gives it;
    // a byte in any other state belongs to a conflicting value.
    return (Occupied64(present) & Occupied64(present ^ (s.pattern & mask))) == 0;
  });
}

unsigned PendingReversals::MarkIn(Region& region, const Stretch& s) {
  unsigned added = 0;
  ForEachWord(s.begin, s.end, [&](unsigned word, uint64_t mask) {
    uint8_t* at = region.data() + 8 * word;
    const uint64_t states = LoadWord(at);
    added += CountLanes64(Occupied64(mask) & ~Occupied64(states));
    StoreWord(at, (states & ~mask) | (s.pattern & mask));
    return true;
  });
  return added;
}

bool PendingReversals::Add(uint64_t start, uint64_t count, unsigned width) {
  if (count == 0) return true;
  constexpr unsigned kRegionBytes = 1u << kRegionShift;
  const uint64_t end = start + count * width;
  const uint64_t pattern = Pattern(start, width) * 0x0101010101010101ull;
  const uint64_t firstRegion = start >> kRegionShift;
  const uint64_t lastRegion = (end - 1) >> kRegionShift;
  // The stretch of the run in one of its regions.
  auto stretchIn = [&](uint64_t regionIndex) {
    const uint64_t base = regionIndex << kRegionShift;
    return Stretch{static_cast<unsigned>(std::max(start, base) - base),
                   static_cast<unsigned>(std::min(end, base + kRegionBytes) - base), pattern};
  };
  if (firstRegion == lastRegion) {
    // Most runs lie within one region. A region made here is all untouched,
    // so the run fits it and the region is not left empty.
    Region& region = Obtain(firstRegion);
    const Stretch whole = stretchIn(firstRegion);
    const unsigned word = whole.begin / kBytesPerWord;
    if (word == (whole.end - 1) / kBytesPerWord) {
      // Within one word of states, as nearly every run of a directory is.
      uint8_t* at = region.data() + 8 * word;
      const uint64_t mask = LaneMask(whole.begin - word * kBytesPerWord, whole.end - word * kBytesPerWord);
      const uint64_t states = LoadWord(at);
      const uint64_t present = states & mask;
      if ((Occupied64(present) & Occupied64(present ^ (pattern & mask))) != 0) return false;
      recordedBytes_ += CountLanes64(Occupied64(mask) & ~Occupied64(states));
      StoreWord(at, (states & ~mask) | (pattern & mask));
      return true;
    }
    if (!FitsIn(region, whole)) return false;
    recordedBytes_ += MarkIn(region, whole);
    return true;
  }
  for (uint64_t index = firstRegion; index <= lastRegion; ++index) {
    const Region* region = Find(index);
    if (region != nullptr && !FitsIn(*region, stretchIn(index))) return false;
  }
  for (uint64_t index = firstRegion; index <= lastRegion; ++index) {
    recordedBytes_ += MarkIn(Obtain(index), stretchIn(index));
  }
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
  const Region* region = Find(pos / 4 / kQuadsPerRegion);
  return region == nullptr ? 0u : ((*region)[pos / 4 % kQuadsPerRegion] >> (2 * (pos % 4))) & 3u;
}

void PendingReversals::Widen(uint64_t* start, uint64_t* end) const {
  if (*start >= *end) return;
  // A later byte of a value always follows the value's first byte.
  while (StateAt(*start) == kContinued) --*start;
  uint64_t last = *end - 1;
  while (StateAt(last) == kContinued) --last;
  const unsigned state = StateAt(last);
  if (state == kStartShort || state == kStartLong) *end = std::max(*end, last + (state == kStartShort ? 2 : 4));
}

unsigned char* PendingReversals::ReverseValues(const RegionView& region, unsigned char* bytes, uint64_t bytesAt,
                                               unsigned char* saved) {
  constexpr uint64_t kOneLong = kStartLong | kContinued << 2 | kContinued << 4 | kContinued << 6;
  constexpr uint64_t kEightLongs = kOneLong * 0x0101010101010101ull;
  for (unsigned word = region.first / kBytesPerWord; word * kBytesPerWord < region.end; ++word) {
    const uint64_t states = LoadWord(region.states + 8 * word);
    if (states == 0) continue;  // 32 bytes between values
    const uint64_t wordAt = region.base + word * kBytesPerWord;
    if (states == kEightLongs) {  // eight 4-byte values in a row, as in an array of offsets
      unsigned char* at = bytes + (wordAt - bytesAt);
      if (saved != nullptr) saved = std::copy(at, at + kBytesPerWord, saved);
      for (unsigned i = 0; i < kBytesPerWord; i += 4) {
        uint32_t value;
        std::memcpy(&value, at + i, 4);
        value = __builtin_bswap32(value);
        std::memcpy(at + i, &value, 4);
      }
      continue;
    }
    // The lanes where a value starts hold 1 or 2: exactly one of their two
    // bits is set. A pointer is formed only to a recorded byte, as the
    // buffer may begin after the word's first bytes.
    for (uint64_t starts = (states ^ (states >> 1)) & kEvenBits; starts != 0; starts &= starts - 1) {
      const unsigned bit = static_cast<unsigned>(std::countr_zero(starts));
      unsigned char* value = bytes + (wordAt + bit / 2 - bytesAt);
      const unsigned width = ((states >> bit) & 3u) == kStartShort ? 2 : 4;
      if (saved != nullptr) saved = std::copy(value, value + width, saved);
      if (width == 2) {
        std::swap(value[0], value[1]);
      } else {
        uint32_t long_value;
        std::memcpy(&long_value, value, 4);
        long_value = __builtin_bswap32(long_value);
        std::memcpy(value, &long_value, 4);
      }
    }
  }
  return saved;
}

}  // namespace flip
