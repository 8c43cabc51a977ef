// Where the one walk bends to its program: a view that stops it, a walk
// without the entry budget, a queued directory that cannot be read again
// ending aloud, and the end of an unreadable count naming its directory.
// The walk runs over a reader of a few numbers and entries held in memory.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/problems.h"
#include "common/structure_model.h"
#include "common/structure_walk.h"
#include "common/tiff_tags.h"
#include "common/tiff_types.h"

namespace {

// Counts and next positions by where they lie; every entry not placed is a
// BYTE entry that points nowhere. A count read more often than `readsAt`
// allows fails, as a read the system refuses the second time would.
class MemoryReader {
 public:
  std::map<uint64_t, uint64_t> numbers;
  std::map<uint64_t, LaidEntry> entries;
  std::map<uint64_t, int> readsAllowed;

  const EntryLayout& Layout() const { return kClassicLayout; }
  bool Full() const { return true; }
  bool BigTiff() const { return false; }
  uint64_t FileSize() const { return 64; }
  bool ReadFailed() const { return false; }

  bool ReadNumber(uint64_t at, uint32_t /*bytes*/, uint64_t* value) {
    const auto found = numbers.find(at);
    const auto allowed = readsAllowed.find(at);
    if (found == numbers.end() || (allowed != readsAllowed.end() && allowed->second-- <= 0)) {
      Raise(ProblemKind::kGtDataShort);
      return false;
    }
    *value = found->second;
    return true;
  }
  bool ReadEntry(uint64_t pos, LaidEntry* entry) {
    const auto found = entries.find(pos);
    *entry = found != entries.end() ? found->second : LaidEntry{1, BYTE, 1, {}, 0};
    return true;
  }
  bool ReadField(uint64_t pos, const LaidEntry& entry, EntryRecord* record) {
    std::memset(record, 0, sizeof *record);
    record->pos = pos;
    record->tag = entry.tag;
    record->type = entry.type;
    record->count = entry.length;
    record->shown = ShownValues::kUnread;
    return true;
  }
  bool ReadValues(EntryRecord* /*record*/) { return true; }
  bool ReadPositions(uint64_t, uint16_t, uint32_t, uint64_t*) { return false; }
  bool ReadArray(uint64_t, uint16_t, uint64_t*) { return false; }
  bool ReadValuesAt(uint64_t, uint16_t, uint32_t, unsigned char*) { return false; }
};

// An Exif entry in the field of which lies the position `at`.
LaidEntry ExifPointer(uint32_t at) {
  LaidEntry entry{tags::kExifIfd, LONG, 1, {}, at};
  std::memcpy(entry.field, &at, sizeof at);
  return entry;
}

// What the walk told, a word or two a record; `stopAtEntry` stops it at
// that entry.
class Trace final : public StructureView {
 public:
  std::vector<std::string> told;
  int stopAtEntry = -1;

  void OnDirectory(const DirectoryRecord& d) override { told.push_back("dir " + std::to_string(d.offset)); }
  void OnEntry(const EntryRecord& e) override {
    ++entries_;
    if (entries_ == stopAtEntry) told.push_back("stop at " + std::to_string(e.pos));
  }
  void OnEntriesEnd(const DirectoryRecord& d) override {
    told.push_back(std::to_string(entries_) + " entries of " + std::to_string(d.offset));
    entries_ = 0;
  }
  void OnNext(const NextRecord& n) override { told.push_back("next " + std::to_string(n.offset)); }
  void OnProblem(const Problem& p) override {
    told.push_back(p.kind == ProblemKind::kGtDataShort ? "short read" : "other problem");
  }
  void OnChainEnd(const EndRecord& e) override {
    told.push_back("chain end " + Line(e) + (e.directory == kNowhere ? "" : " of " + std::string(KindName(e.directoryKind)) +
                                                                              " " + std::to_string(e.directory)));
  }
  void OnWalkEnd(const EndRecord& e) override { told.push_back("walk end " + Line(e)); }
  bool Stopped() const override { return entries_ == stopAtEntry; }

 private:
  static std::string Line(const EndRecord& end) {
    char line[kProblemLineBytes];
    std::string text(line, FormatEnd(end, line));
    text.pop_back();
    return text;
  }
  int entries_ = 0;
};

struct Walked {
  bool normal;
  std::vector<std::string> told;
};

Walked Walk(MemoryReader& reader, WalkRules rules, int stopAtEntry = -1) {
  Trace trace;
  trace.stopAtEntry = stopAtEntry;
  bool normal;
  {
    StructureWalk<MemoryReader> walk(reader, trace, 0, rules);
    HeaderRecord header;
    header.firstIfd = 8;
    normal = walk.Run(header);
  }
  return {normal, trace.told};
}

using Told = std::vector<std::string>;

TEST(WalkRules, AViewStopsTheWalkWithNoEndOfItsOwn) {
  MemoryReader reader;
  reader.numbers = {{8, 3}, {46, 100}, {100, 1}, {114, 0}};
  const Walked walked = Walk(reader, {}, 2);
  EXPECT_FALSE(walked.normal);
  EXPECT_EQ(walked.told, (Told{"dir 8", "stop at 22"}));
  // Not stopped, the same chain ends normally.
  const Walked whole = Walk(reader, {});
  EXPECT_TRUE(whole.normal);
  EXPECT_EQ(whole.told, (Told{"dir 8", "3 entries of 8", "next 100", "dir 100", "1 entries of 100", "next 0",
                              "chain end ifd at 0. quit.", "walk end ifd at 0. quit."}));
}

TEST(WalkRules, WithoutTheBudgetADirectoryMayClaimMoreEntriesThanTheFileHolds) {
  // A 64-byte file holds 5 entries and the budget a directory's worth
  // more: 65,540 in all.
  MemoryReader reader;
  const uint64_t claimed = 70000;
  reader.numbers = {{8, claimed}, {10 + 12 * claimed, 0}};
  EXPECT_EQ(Walk(reader, {}).told, (Told{"dir 8", "chain end more entries than the file can hold. quit.",
                                         "walk end more entries than the file can hold. quit."}));
  const Walked unbounded = Walk(reader, WalkRules{false, false});
  EXPECT_TRUE(unbounded.normal);
  EXPECT_EQ(unbounded.told, (Told{"dir 8", "70000 entries of 8", "next 0", "chain end ifd at 0. quit.",
                                  "walk end ifd at 0. quit."}));
}

TEST(WalkRules, AQueuedDirectoryNotReadAgainEndsQuietlyOrAloud) {
  MemoryReader reader;
  reader.numbers = {{8, 1}, {22, 0}};
  reader.entries = {{10, ExifPointer(40)}};
  reader.readsAllowed = {{8, 1}};  // the count of the directory at 8 reads once only
  const Told walkedOnce = {"dir 8", "1 entries of 8", "next 0", "chain end ifd at 0. quit."};
  Told quiet = walkedOnce;
  quiet.push_back("walk end can't read the positions given by tag 0 in the ifd at 8");
  EXPECT_EQ(Walk(reader, {}).told, quiet);
  reader.readsAllowed = {{8, 1}};
  Told aloud = walkedOnce;
  aloud.insert(aloud.end(), {"short read", "walk end can't read # of entries"});
  const Walked walked = Walk(reader, WalkRules{true, true});
  EXPECT_FALSE(walked.normal);
  EXPECT_EQ(walked.told, aloud);
}

TEST(WalkRules, AnUnreadableCountNamesItsDirectoryAndItsKind) {
  MemoryReader reader;
  reader.numbers = {{8, 1}, {22, 0}};  // nothing at 40, where the Exif entry points
  reader.entries = {{10, ExifPointer(40)}};
  const Walked walked = Walk(reader, {});
  EXPECT_TRUE(walked.normal);
  EXPECT_EQ(walked.told, (Told{"dir 8", "1 entries of 8", "next 0", "chain end ifd at 0. quit.", "short read",
                               "chain end can't read # of entries of Exif ifd 40",
                               "walk end can't read # of entries"}));
}

}  // namespace
