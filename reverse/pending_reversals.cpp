#include "reverse/pending_reversals.h"

#include <algorithm>
#include <bit>

namespace flip {
namespace {

// One bit per 2-bit lane that is not zero.
constexpr uint8_t Occupied(unsigned lanes) { return static_cast<uint8_t>((lanes | lanes >> 1) & 0x55u); }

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

uint8_t PendingReversals::LaneMask(uint64_t quad, uint64_t start, uint64_t end) {
  const uint64_t base = quad * 4;
  const unsigned low = start > base ? static_cast<unsigned>(start - base) : 0u;
  const unsigned high = end < base + 4 ? static_cast<unsigned>(end - base) : 4u;
  return static_cast<uint8_t>(((1u << (2 * high)) - 1u) & ~((1u << (2 * low)) - 1u));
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
  if (regionIndex == obtainedIndex_) return *obtained_;
  // A new region starts all untouched. Elements of the map keep their
  // addresses when it grows, so the cached pointers stay valid.
  obtained_ = &regions_[regionIndex];
  obtainedIndex_ = regionIndex;
  return *obtained_;
}

bool PendingReversals::FitsIn(const Region& region, const Stretch& s) {
  for (uint64_t quad = s.first; quad <= s.last; ++quad) {
    const uint8_t mask = LaneMask(quad, s.start, s.end);
    const unsigned present = region[quad % kQuadsPerRegion] & mask;
    // A byte may be untouched or hold exactly the state this run gives it;
    // a byte in any other state belongs to a conflicting value.
    if ((Occupied(present) & Occupied(present ^ (s.pattern & mask))) != 0) return false;
  }
  return true;
}

void PendingReversals::MarkIn(Region& region, const Stretch& s) {
  for (uint64_t quad = s.first; quad <= s.last; ++quad) {
    const uint8_t mask = LaneMask(quad, s.start, s.end);
    uint8_t& states = region[quad % kQuadsPerRegion];
    states = static_cast<uint8_t>((states & ~mask) | (s.pattern & mask));
  }
}

bool PendingReversals::Add(uint64_t start, uint64_t count, unsigned width) {
  if (count == 0) return true;
  const uint64_t end = start + count * width;
  const uint8_t pattern = Pattern(start, width);
  const uint64_t firstQuad = start / 4;
  const uint64_t lastQuad = (end - 1) / 4;
  if (firstQuad / kQuadsPerRegion == lastQuad / kQuadsPerRegion) {
    // Most runs lie within one region. A region made here is all untouched,
    // so the run fits it and the region is not left empty.
    Region& region = Obtain(firstQuad / kQuadsPerRegion);
    const Stretch whole{start, end, firstQuad, lastQuad, pattern};
    if (!FitsIn(region, whole)) return false;
    MarkIn(region, whole);
    return true;
  }
  // Stretch of the run in the region of a group.
  auto stretchAt = [&](uint64_t quad) {
    const uint64_t regionEnd = (quad / kQuadsPerRegion + 1) * kQuadsPerRegion;
    return Stretch{start, end, quad, std::min(lastQuad, regionEnd - 1), pattern};
  };
  for (uint64_t quad = firstQuad; quad <= lastQuad;) {
    const Stretch s = stretchAt(quad);
    const Region* region = Find(quad / kQuadsPerRegion);
    if (region != nullptr && !FitsIn(*region, s)) return false;
    quad = s.last + 1;
  }
  for (uint64_t quad = firstQuad; quad <= lastQuad;) {
    const Stretch s = stretchAt(quad);
    MarkIn(Obtain(quad / kQuadsPerRegion), s);
    quad = s.last + 1;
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

uint64_t PendingReversals::RecordedBytes() const {
  uint64_t sum = 0;
  for (const auto& [index, states] : regions_) {
    for (const uint8_t group : states) {
      const uint8_t occupied = Occupied(group);
      sum += (occupied & 1u) + (occupied >> 2 & 1u) + (occupied >> 4 & 1u) + (occupied >> 6 & 1u);
    }
  }
  return sum;
}

void PendingReversals::ReverseValues(const RegionView& region, unsigned char* bytes, uint64_t bytesAt,
                                     unsigned char*& saved) {
  // Whole groups of one 4-byte value or two 2-byte values, the common cases.
  constexpr uint8_t kOneLong = kStartLong | kContinued << 2 | kContinued << 4 | kContinued << 6;
  constexpr uint8_t kTwoShorts = kStartShort | kContinued << 2 | kStartShort << 4 | kContinued << 6;
  for (uint32_t quad = region.first / 4; quad <= (region.end - 1) / 4; ++quad) {
    const uint8_t states = region.states[quad];
    if (states == 0) continue;
    // The group may begin before `bytes` when its first bytes are not
    // recorded, so a pointer is formed only to a recorded byte.
    const uint64_t groupAt = region.base + 4 * quad;
    if (states == kOneLong || states == kTwoShorts) {
      unsigned char* at = bytes + (groupAt - bytesAt);
      saved = std::copy(at, at + 4, saved);
      if (states == kOneLong) {
        std::reverse(at, at + 4);
      } else {
        std::swap(at[0], at[1]);
        std::swap(at[2], at[3]);
      }
      continue;
    }
    for (unsigned lane = 0; lane < 4; ++lane) {
      const unsigned state = (states >> (2 * lane)) & 3u;
      const unsigned width = state == kStartShort ? 2 : state == kStartLong ? 4 : 0;
      if (width == 0) continue;
      unsigned char* value = bytes + (groupAt + lane - bytesAt);
      saved = std::copy(value, value + width, saved);
      std::reverse(value, value + width);
    }
  }
}

}  // namespace flip
