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
  uint32_t index;
  bool group;
};

}  // namespace

RegionMap::RegionMap(size_t held) : held_(std::max<size_t>(held, 8)) {}

uint64_t RegionMap::GroupedBelow() const {
  if (level_ == 0) return 0;
  return level_ >= kEveryRegion ? UINT64_MAX : uint64_t{1} << (level_ - 1);
}

void RegionMap::Add(const MapRegion& region) {
  ++told_;
  if (Gathered(region, level_)) {
    if (const auto found = groupOf_.find({region.kind, Cell(region.start, level_)}); found != groupOf_.end()) {
      MapGroup& group = groups_[found->second];
      group.first = std::min(group.first, region.start);
      group.end = std::max(group.end, region.End());
      ++group.members;
      group.claimed = SaturatedSum(group.claimed, region.length);
      group.outside += region.inFile ? 0 : 1;
      if (region.start < group.sample.start) group.sample = region;
      return;
    }
  }
  regions_.push_back(region);
  if (regions_.size() + groups_.size() < held_) return;
  // The lowest level above this one that holds at most half as many: the
  // regions that come next fill the other half.
  int level = level_ + 1;
  while (level < kEveryRegion && Gather(level, false).size() > held_ / 2) ++level;
  Gather(level, true);
}

std::vector<RegionMap::Span> RegionMap::Gather(int level, bool apply) {
  std::vector<Member> members;
  std::vector<Span> spans;
  for (uint32_t i = 0; i < regions_.size(); ++i) {
    const MapRegion& r = regions_[i];
    if (Gathered(r, level)) {
      members.push_back({r.kind, Cell(r.start, level), r.start, r.End(), i, false});
    } else if (!apply) {
      spans.push_back({r.start, r.End(), i, false});
    }
  }
  for (uint32_t i = 0; i < groups_.size(); ++i) {
    const MapGroup& g = groups_[i];
    members.push_back({g.kind, Cell(g.first, level), g.first, g.end, i, true});
  }
  const auto key = [](const Member& m) { return std::tie(m.kind, m.cell, m.first, m.group, m.index); };
  std::sort(members.begin(), members.end(), [&key](const Member& a, const Member& b) { return key(a) < key(b); });

  // Runs of one kind and stretch: a region alone stays a region.
  std::vector<MapGroup> groups;
  std::vector<bool> intoGroup(apply ? regions_.size() : 0, false);
  for (size_t runStart = 0; runStart < members.size();) {
    size_t runEnd = runStart + 1;
    while (runEnd < members.size() && members[runEnd].kind == members[runStart].kind &&
           members[runEnd].cell == members[runStart].cell) {
      ++runEnd;
    }
    const Member& first = members[runStart];
    if (runEnd - runStart == 1 && !first.group) {
      if (!apply) spans.push_back({first.first, first.end, first.index, false});
      runStart = runEnd;
      continue;
    }
    if (!apply) {
      uint64_t end = 0;
      for (size_t i = runStart; i < runEnd; ++i) end = std::max(end, members[i].end);
      spans.push_back({first.first, end, 0, true});
      runStart = runEnd;
      continue;
    }
    MapGroup merged{first.kind, first.first, 0, 0, 0, 0, first.group ? groups_[first.index].sample : regions_[first.index]};
    for (size_t i = runStart; i < runEnd; ++i) {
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
    runStart = runEnd;
  }

  if (apply) {
    size_t kept = 0;
    for (size_t i = 0; i < regions_.size(); ++i) {
      if (!intoGroup[i]) regions_[kept++] = regions_[i];
    }
    regions_.resize(kept);
    groups_ = std::move(groups);
    level_ = level;
    groupOf_.clear();
    for (uint32_t i = 0; i < groups_.size(); ++i) groupOf_[{groups_[i].kind, Cell(groups_[i].first, level)}] = i;
    for (uint32_t i = 0; i < regions_.size(); ++i) spans.push_back({regions_[i].start, regions_[i].End(), i, false});
    for (uint32_t i = 0; i < groups_.size(); ++i) spans.push_back({groups_[i].first, groups_[i].end, i, true});
  }
  // File order; where two start together, the longer first, so that it is
  // the one the other overlaps.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return std::tie(a.start, b.end, a.group, a.index) < std::tie(b.start, a.end, b.group, b.index);
  });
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
  const auto itemsAt = [this, fileSize](int level) { return Sweep(Gather(level, false), fileSize, nullptr); };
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
  const std::vector<Span> spans = Gather(level, true);
  items_.clear();
  Sweep(spans, fileSize, &items_);
}
