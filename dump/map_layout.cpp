#include "dump/map_layout.h"

#include <algorithm>
#include <tuple>

namespace {

// The level at which every region but the prefix and the header is
// gathered, one group per kind for the whole file.
constexpr int kEveryRegion = 65;

bool Gathered(const MapRegion& region, int level) {
  if (level == 0 || region.kind == RegionKind::kPrefix || region.kind == RegionKind::kHeader) return false;
  return level >= kEveryRegion || region.length < (uint64_t{1} << (level - 1));
}

// The stretch of the file a start lies in, at a level that gathers.
uint64_t Cell(uint64_t start, int level) { return level >= kEveryRegion ? 0 : start >> (level - 1); }

uint64_t SaturatedSum(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// A region or a group on its way into a group of a level.
struct Member {
  RegionKind kind;
  uint64_t cell;
  uint64_t first, end;
  uint64_t members;
  uint32_t index;
  bool group;
};

// What goes into groups at a level: the regions it gathers and every group,
// by kind, stretch and start, so that each group of the level is a run.
std::vector<Member> MembersAt(const std::vector<MapRegion>& regions, const std::vector<MapGroup>& groups,
                              int level) {
  std::vector<Member> members;
  for (uint32_t i = 0; i < regions.size(); ++i) {
    const MapRegion& r = regions[i];
    if (Gathered(r, level)) members.push_back({r.kind, Cell(r.start, level), r.start, r.End(), 1, i, false});
  }
  for (uint32_t i = 0; i < groups.size(); ++i) {
    const MapGroup& g = groups[i];
    members.push_back({g.kind, Cell(g.first, level), g.first, g.end, g.members, i, true});
  }
  std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
    return std::tie(a.kind, a.cell, a.first, a.group, a.index) < std::tie(b.kind, b.cell, b.first, b.group, b.index);
  });
  return members;
}

// Calls take(begin, end) for each run of members of one kind and stretch.
template <class Take>
void ForEachRun(const std::vector<Member>& members, Take take) {
  for (size_t begin = 0; begin < members.size();) {
    size_t end = begin + 1;
    while (end < members.size() && members[end].kind == members[begin].kind &&
           members[end].cell == members[begin].cell) {
      ++end;
    }
    take(begin, end);
    begin = end;
  }
}

// File order; where two start together, the longer first, so that it is
// the one the other overlaps.
template <class Span>
void SortSpans(std::vector<Span>& spans) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return std::tie(a.start, b.end, a.group, a.index) < std::tie(b.start, a.end, b.group, b.index);
  });
}

}  // namespace

RegionMap::RegionMap(size_t held) : held_(std::max<size_t>(held, 8)) {}

uint64_t RegionMap::GroupedBelow() const {
  if (level_ == 0) return 0;
  return level_ >= kEveryRegion ? UINT64_MAX : uint64_t{1} << (level_ - 1);
}

void RegionMap::Add(const MapRegion& region) {
  ++told_;
  if (!Gathered(region, level_)) {
    regions_.push_back(region);
  } else if (const auto found = groupOf_.find({region.kind, Cell(region.start, level_)}); found != groupOf_.end()) {
    MapGroup& group = groups_[found->second];
    group.first = std::min(group.first, region.start);
    group.end = std::max(group.end, region.End());
    ++group.members;
    group.claimed = SaturatedSum(group.claimed, region.length);
    group.outside += region.inFile ? 0 : 1;
    if (region.start < group.sample.start) group.sample = region;
  } else {
    groupOf_[{region.kind, Cell(region.start, level_)}] = static_cast<uint32_t>(groups_.size());
    groups_.push_back({region.kind, region.start, region.End(), 1, region.length, region.inFile ? 0u : 1u, region});
  }
  if (regions_.size() + groups_.size() < held_) return;
  // The lowest level that holds at most half as many: the regions that
  // come next fill the other half.
  int level = std::max(level_, 1);
  while (level < kEveryRegion && SpansAt(level).size() > held_ / 2) ++level;
  GatherAt(level);
}

std::vector<RegionMap::Span> RegionMap::SpansAt(int level) const {
  std::vector<Span> spans;
  for (uint32_t i = 0; i < regions_.size(); ++i) {
    if (!Gathered(regions_[i], level)) spans.push_back({regions_[i].start, regions_[i].End(), i, false});
  }
  const std::vector<Member> members = MembersAt(regions_, groups_, level);
  ForEachRun(members, [&spans, &members](size_t begin, size_t end) {
    uint64_t count = 0, last = 0;
    for (size_t i = begin; i < end; ++i) {
      count += members[i].members;
      last = std::max(last, members[i].end);
    }
    spans.push_back({members[begin].first, last, 0, count > 1});
  });
  SortSpans(spans);
  return spans;
}

void RegionMap::GatherAt(int level) {
  const std::vector<Member> members = MembersAt(regions_, groups_, level);
  std::vector<MapGroup> groups;
  std::vector<bool> intoGroup(regions_.size(), false);
  ForEachRun(members, [&](size_t begin, size_t end) {
    const Member& first = members[begin];
    MapGroup merged{first.kind, first.first, 0, 0, 0, 0, first.group ? groups_[first.index].sample : regions_[first.index]};
    for (size_t i = begin; i < end; ++i) {
      const Member& m = members[i];
      merged.end = std::max(merged.end, m.end);
      if (m.group) {
        const MapGroup& g = groups_[m.index];
        merged.members += g.members;
        merged.claimed = SaturatedSum(merged.claimed, g.claimed);
        merged.outside += g.outside;
      } else {
        const MapRegion& r = regions_[m.index];
        merged.members += 1;
        merged.claimed = SaturatedSum(merged.claimed, r.length);
        merged.outside += r.inFile ? 0 : 1;
        intoGroup[m.index] = true;
      }
    }
    groups.push_back(merged);
  });
  size_t kept = 0;
  for (size_t i = 0; i < regions_.size(); ++i) {
    if (!intoGroup[i]) regions_[kept++] = regions_[i];
  }
  regions_.resize(kept);
  groups_ = std::move(groups);
  level_ = level;
  groupOf_.clear();
  for (uint32_t i = 0; i < groups_.size(); ++i) groupOf_[{groups_[i].kind, Cell(groups_[i].first, level)}] = i;
}

std::vector<RegionMap::Span> RegionMap::Spans() {
  size_t kept = 0;
  for (const MapGroup& group : groups_) {
    if (group.members == 1) {
      regions_.push_back(group.sample);
    } else {
      groups_[kept++] = group;
    }
  }
  groups_.resize(kept);
  groupOf_.clear();
  std::vector<Span> spans;
  for (uint32_t i = 0; i < regions_.size(); ++i) spans.push_back({regions_[i].start, regions_[i].End(), i, false});
  for (uint32_t i = 0; i < groups_.size(); ++i) spans.push_back({groups_[i].first, groups_[i].end, i, true});
  SortSpans(spans);
  return spans;
}

size_t RegionMap::Sweep(const std::vector<Span>& spans, uint64_t fileSize, std::vector<MapItem>* items) const {
  size_t count = 0;
  const auto emit = [&count, items](ItemKind kind, uint64_t start, uint64_t length, uint32_t index, uint32_t other) {
    ++count;
    if (items != nullptr) items->push_back({kind, start, length, index, other});
  };
  uint64_t covered = 0;  // the bytes of the file before this are claimed or told as unused
  bool hasOwner = false;
  uint64_t ownerEnd = 0;  // the farthest a region drawn alone reaches, and which one
  uint32_t owner = 0;
  for (const Span& s : spans) {
    if (covered < fileSize && s.start > covered) {
      const uint64_t gapEnd = std::min(s.start, fileSize);
      emit(ItemKind::kGap, covered, gapEnd - covered, 0, 0);
      covered = gapEnd;
    }
    if (!s.group) {
      if (hasOwner && s.start < ownerEnd) {
        const uint64_t overlapEnd = std::min(s.end, ownerEnd);
        if (overlapEnd > s.start) emit(ItemKind::kOverlap, s.start, overlapEnd - s.start, s.index, owner);
      }
      if (!hasOwner || s.end > ownerEnd) {
        hasOwner = true;
        ownerEnd = s.end;
        owner = s.index;
      }
    }
    emit(s.group ? ItemKind::kGroup : ItemKind::kRegion, s.start, s.end - s.start, s.index, 0);
    if (s.start < fileSize) covered = std::max(covered, std::min(s.end, fileSize));
  }
  if (covered < fileSize) emit(ItemKind::kGap, covered, fileSize - covered, 0, 0);
  return count;
}

void RegionMap::Lay(uint64_t fileSize, size_t maxItems) {
  const auto itemsAt = [this, fileSize](int level) { return Sweep(SpansAt(level), fileSize, nullptr); };
  int level = level_;
  if (itemsAt(level) > maxItems) {
    // The fewest regions gathered that give at most maxItems items; the
    // count falls as the level rises.
    int fits = kEveryRegion, fails = level;
    while (fits - fails > 1) {
      const int mid = fails + (fits - fails) / 2;
      (itemsAt(mid) <= maxItems ? fits : fails) = mid;
    }
    level = fits;
  }
  GatherAt(level);
  items_.clear();
  Sweep(Spans(), fileSize, &items_);
}
