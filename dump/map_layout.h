#pragma once
// The regions of a file in the order the map (ifdprobe --map) draws them:
// every region the walk found, the unused stretches of the file between
// them and the bytes that two regions claim, sorted by where they start.
//
// The walk may tell hundreds of thousands of regions, and a page that draws
// each of them would not open. Regions shorter than a bound are therefore
// gathered: all regions of one kind that start in one stretch of the file
// of that many bytes (a power of two) make one group, drawn as one item,
// unless a region is alone there. The bound is the smallest that keeps the
// page within limits::kMapItemsDrawn items; while the walk goes on, the
// same gathering keeps at most limits::kMapRegionsHeld regions in memory.
// Since a stretch of the larger bound holds two whole stretches of the
// smaller, gathering early gives the groups that gathering late would.
//
// Where regions are grouped, the unused bytes and the overlaps between
// them are not found: a group's span counts as used, and overlaps are
// sought between regions drawn one by one only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "common/limits.h"
#include "common/problems.h"
#include "common/structure_model.h"
#include "common/sub_directories.h"

// A region with what its picture names.
struct MapRegion {
  uint64_t start;
  uint64_t length;
  uint64_t directory;  // its directory's position; kNowhere for the prefix and the header
  // Values: how many; image data: which strip or tile of the directory,
  // from 0; a directory: its count of entries, kNoCount where unread.
  uint64_t number;
  uint16_t tag;   // values: the entry's tag; image data: StripOffsets or TileOffsets
  uint16_t type;  // values: the entry's type; image data: the offsets' type
  RegionKind kind;
  DirectoryKind directoryKind;
  bool inFile;

  static constexpr uint64_t kNoCount = UINT64_MAX;
  // The byte after it, or UINT64_MAX for a region that would reach past it.
  uint64_t End() const { return length > UINT64_MAX - start ? UINT64_MAX : start + length; }
};

// Regions of one kind, each shorter than the bound, that start in one
// stretch of the file.
struct MapGroup {
  RegionKind kind;
  uint64_t first;    // the lowest start of its regions
  uint64_t end;      // the highest end
  uint64_t members;  // regions in it, at least two once laid out
  uint64_t claimed;  // the sum of their lengths (bytes claimed twice count twice), at most UINT64_MAX
  uint64_t outside;  // regions in it that do not lie wholly in the file
  MapRegion sample;  // its first region: a group of one is that region
};

enum class ItemKind : uint8_t {
  kRegion,   // a region drawn alone
  kGroup,    // a group of small regions
  kGap,      // bytes of the file that no region claims
  kOverlap,  // bytes that two regions drawn alone both claim
};

struct MapItem {
  ItemKind kind;
  uint64_t start;
  uint64_t length;
  uint32_t index;  // the region (kRegion, and the later one of kOverlap) or the group (kGroup)
  uint32_t other;  // kOverlap: the region before it that reaches over its start
};

class RegionMap {
 public:
  // Holds at most `held` regions and groups (tests make it small).
  explicit RegionMap(size_t held = limits::kMapRegionsHeld);

  // Takes one region: into the group of its kind and stretch when regions
  // of its length are gathered; gathers the smallest regions into groups
  // when `held` regions and groups are held.
  void Add(const MapRegion& region);

  // Lays everything out, once, for a file of fileSize bytes, gathering
  // small regions until at most maxItems items remain.
  void Lay(uint64_t fileSize, size_t maxItems = limits::kMapItemsDrawn);

  const std::vector<MapItem>& Items() const { return items_; }
  const MapRegion& Region(uint32_t index) const { return regions_[index]; }
  const MapGroup& Group(uint32_t index) const { return groups_[index]; }

  // Regions told, whether drawn alone or in a group.
  uint64_t RegionsTold() const { return told_; }
  // Regions shorter than this many bytes are gathered (0: none is).
  uint64_t GroupedBelow() const;

 private:
  // A region or a group as it takes part in the layout: its span, and
  // whether it is a group.
  struct Span {
    uint64_t start, end;
    uint32_t index;
    bool group;
  };

  // The spans that what is held would make at gathering level `level`, in
  // file order (without their indices), leaving it as it is.
  std::vector<Span> SpansAt(int level) const;
  // Gathers what is held at `level`: each region shorter than its bound
  // into the group of its kind and stretch, groups into larger ones.
  void GatherAt(int level);
  // The spans of what is held, in file order, a group of one drawn as its
  // region again.
  std::vector<Span> Spans();
  // Items the spans make, gaps and overlaps included; with items, they are
  // written there.
  size_t Sweep(const std::vector<Span>& spans, uint64_t fileSize, std::vector<MapItem>* items) const;

  // The group of a kind and stretch at the present level, if any.
  struct GroupKey {
    RegionKind kind;
    uint64_t cell;
    bool operator==(const GroupKey&) const = default;
  };
  struct GroupKeyHash {
    size_t operator()(const GroupKey& key) const {
      return std::hash<uint64_t>()(key.cell * 8 + static_cast<uint64_t>(key.kind));
    }
  };

  size_t held_;
  std::vector<MapRegion> regions_;  // drawn alone
  std::vector<MapGroup> groups_;
  std::unordered_map<GroupKey, uint32_t, GroupKeyHash> groupOf_;
  std::vector<MapItem> items_;
  int level_ = 0;  // 0: nothing gathered; n: regions shorter than 2^(n-1) bytes (n = 65: every region)
  uint64_t told_ = 0;
};
