#pragma once
// The walk: from the first directory's position through the chain, and
// with --full through every directory that hangs off it, handing what it
// finds to a view as the records of structure_model.h, in the order met.
//
// The walk reads through a read layer of its program's own (Reader), which
// decides how a number, an entry and its values are read and what a failed
// read raises; the walk decides the order, the ends, the loop check, the
// entry budget and the regions. ifdprobe's reader is dump/probe_reader.h,
// ifdflip's reverse/plan/read_layer.h (FlipReader), each with its views.
//
// A Reader provides:
//   const EntryLayout& Layout() const;  bool Full() const;  bool BigTiff() const;
//   uint64_t FileSize() const;   bool ReadFailed() const;
//   bool ReadNumber(uint64_t at, uint32_t bytes, uint64_t* value);
//     a count of entries or a next position of `bytes` bytes;
//   bool ReadEntry(uint64_t pos, LaidEntry* entry);
//   bool ReadField(uint64_t pos, const LaidEntry& entry, EntryRecord* record);
//     the raw value field, and the record's fields that need no more reads;
//   bool ReadValues(EntryRecord* record);
//     the first values, decoded, and record->shown;
//   bool ReadPositions(uint64_t at, uint16_t width, uint32_t k, uint64_t* positions);
//     k positions of `width` bytes (4 or 8) from `at`;
//   bool ReadArray(uint64_t at, uint16_t type, uint64_t* value);
//     one SHORT, LONG or LONG8 (of strip or tile offsets or byte counts);
//   bool ReadValuesAt(uint64_t at, uint16_t type, uint32_t n, unsigned char* values);
//     n values of type from at, in host order, n * size at most
//     limits::kReadChunkBytes (for a view that wants all of an entry's values).
// Each returns false after raising the problems of what failed.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/directory_tree.h"
#include "common/entry_layout.h"
#include "common/problems.h"
#include "common/structure_model.h"
#include "common/sub_directories.h"
#include "common/tiff_tags.h"
#include "common/visited_offsets.h"

// Where the programs' walks differ.
struct WalkRules {
  // Every directory's count is taken from the one budget of entries
  // (ifdprobe; ifdflip with --full); without it, only the positions the
  // tree follows are.
  bool entryBudget = true;
  // A queued directory whose entries cannot be read again raises the read's
  // problems and ends the walk as the read's end (ifdflip), instead of
  // quietly, as positions that cannot be read (ifdprobe).
  bool rereadsAloud = false;
};

// An entry that locates image data (strip or tile offsets, or their byte
// counts), as far as finding the image's regions needs it.
struct ImageArray {
  bool present = false;
  uint16_t type = 0;
  uint64_t count = 0;
  bool inField = false;
  uint64_t valuesAt = 0;
  unsigned char field[8] = {};
};

template <class Reader>
class StructureWalk final : public ProblemListener {
 public:
  StructureWalk(Reader& reader, StructureView& view, uint32_t tiffStart, WalkRules rules = {})
      : reader_(reader),
        view_(view),
        rules_(rules),
        layout_(reader.Layout()),
        tiffStart_(tiffStart),
        tree_(EntryBudget(reader.FileSize(), layout_)),
        imageValuesLeft_(reader.FileSize() + limits::kEntriesBeyondTheFile),
        valueBytesLeft_(reader.FileSize() + limits::kValueBytesBeyondTheFile),
        scope_(this) {}
  StructureWalk(const StructureWalk&) = delete;
  StructureWalk& operator=(const StructureWalk&) = delete;

  // Walks from the header's first directory; true for the walk's normal
  // ends, after which the first directory is checked. False when a view
  // stopped it.
  bool Run(const HeaderRecord& header) {
    const uint64_t size = reader_.FileSize();
    if (tiffStart_ > 0) view_.OnRegion(Region{RegionKind::kPrefix, 0, tiffStart_, kNowhere, 0, tiffStart_ <= size});
    const uint64_t headerBytes = header.bigTiff ? kBigTiffHeaderBytes : 8;
    view_.OnRegion(Region{RegionKind::kHeader, tiffStart_, headerBytes, kNowhere, 0, tiffStart_ + headerBytes <= size});
    view_.OnChain(ChainRecord{DirectoryKind::kChain, header.firstIfd, 0, 0, DirectoryKind::kChain});
    last_.normal = tree_.Run(*this, header.firstIfd);
    if (stopped_) return false;
    view_.OnWalkEnd(last_);
    return last_.normal;
  }

  // A problem met while reading: where the walk is, it is handed to the
  // view, now or (while an entry's values are read) right after the entry.
  void Take(Problem& problem) override {
    if (muted_) return;
    problem.place = place_;
    if (!holding_) {
      view_.OnProblem(problem);
    } else if (held_ < kHeldProblems) {
      heldProblems_[held_++] = problem;
    } else {
      view_.OnProblem(problem);  // more than a failed read raises; kept in order as far as it goes
    }
  }

  // The DirectoryTree's steps between chains.
  void EnterChain(const DirectoryPointer& pointer, uint64_t position) {
    place_ = {};
    view_.OnChain(ChainRecord{pointer.kind, position, pointer.tag, pointer.holder, pointer.holderKind});
  }
  void PositionsUnread(const DirectoryPointer& pointer) {
    EndOutside(EndKind::kPositionsUnread, pointer.tag, pointer.holder);
  }
  void BudgetSpent() { EndOutside(EndKind::kTooManyEntries, 0, 0); }

  // k positions of a pointer's array from the done-th on, widened to 64 bits.
  bool ReadPositions(const DirectoryPointer& pointer, uint64_t done, uint32_t k, uint64_t* positions) {
    if (pointer.count == 1) {
      positions[0] = pointer.first;
      return true;
    }
    place_ = {pointer.holder, kNowhere};
    return reader_.ReadPositions(Formed(pointer.valuesAt + pointer.width * done), pointer.width, k, positions);
  }

  // The pointers of a queued directory, in the order of its entries, read
  // again: they were read without fault when the directory was walked. A
  // read the system fails this time ends the walk, quietly as positions
  // that cannot be read, or as the read's own end (WalkRules::rereadsAloud).
  template <class Follow>
  bool Expand(const PointerHolder& holder, Follow&& follow) {
    uint64_t entryCount;
    muted_ = !rules_.rereadsAloud;
    bool read = reader_.ReadNumber(holder.directory, layout_.countBytes, &entryCount);
    muted_ = false;
    EndKind failed = EndKind::kCannotReadCount;
    uint64_t pos = Formed(layout_.FirstEntry64(holder.directory));
    for (uint64_t index = 0; read && index < entryCount; ++index, pos = Formed(pos + layout_.entryBytes)) {
      LaidEntry entry;
      muted_ = !rules_.rereadsAloud;
      read = reader_.ReadEntry(pos, &entry);
      muted_ = false;
      failed = EndKind::kCannotReadEntry;
      if (DirectoryPointer pointer; read && PointerOf(entry, pos, holder.directory, holder.kind, &pointer)) {
        if (!follow(pointer)) return false;
      }
    }
    if (!read) EndOutside(rules_.rereadsAloud ? failed : EndKind::kPositionsUnread, 0, holder.directory);
    return read;
  }

  // Walks one chain of directories. Returns true for its normal ends.
  bool Chain(uint64_t pos, DirectoryKind kind) {
    for (;;) {
      place_ = {};
      if (pos == 0) return EndChain(EndKind::kIfdAtZero, 0, true);
      if (visited_.Contains(pos)) return EndChain(EndKind::kVisitedBefore, pos, true);
      const uint64_t dirOffset = pos;
      place_.directory = dirOffset;
      uint64_t entryCount;
      if (!reader_.ReadNumber(dirOffset, layout_.countBytes, &entryCount)) {
        // The bytes pointed at as a directory's count are claimed all the
        // same: a chain that points past the end of the file shows there.
        TellRegion(RegionKind::kDirectory, dirOffset, layout_.countBytes, dirOffset, 0);
        // The chain ends here only when the file does; a read the system
        // failed says nothing about where the chain ends.
        return EndChain(EndKind::kCannotReadCount, 0, !reader_.ReadFailed(), dirOffset, kind);
      }
      const DirectoryRecord directory{dirOffset, entryCount, kind, reader_.BigTiff()};
      view_.OnDirectory(directory);
      if (view_.Stopped()) return Stop();
      const uint64_t tableBytes =
          entryCount > UINT64_MAX / 32 ? UINT64_MAX : layout_.countBytes + entryCount * layout_.entryBytes + layout_.nextBytes;
      TellRegion(RegionKind::kDirectory, dirOffset, tableBytes, dirOffset, 0);
      visited_.Insert(dirOffset);
      if (entryCount == 0) return EndChain(EndKind::kNoEntries, 0, true);
      if (rules_.entryBudget && entryCount > tree_.EntriesLeft()) return EndChain(EndKind::kTooManyEntries, 0, false);
      tree_.EntriesLeft() -= std::min(entryCount, tree_.EntriesLeft());

      ImageArray image[4];  // strip offsets, strip byte counts, tile offsets, tile byte counts
      bool queued = false;  // for the entries that give directory positions
      pos = Formed(layout_.FirstEntry64(dirOffset));
      for (uint64_t index = 0; index < entryCount; ++index) {
        place_.entry = pos;
        LaidEntry entry;
        if (!reader_.ReadEntry(pos, &entry)) return EndChain(EndKind::kCannotReadEntry, 0, false);
        EntryRecord record;
        record.kind = kind;
        if (!reader_.ReadField(pos, entry, &record)) return EndChain(EndKind::kDumpentryError, 0, false);
        // The problems of reading the values come after the entry they
        // belong to.
        holding_ = true;
        const bool valuesRead = reader_.ReadValues(&record);
        holding_ = false;
        record.read = entry;
        view_.OnEntry(record);
        for (int i = 0; i < held_; ++i) view_.OnProblem(heldProblems_[i]);
        held_ = 0;
        if (view_.Stopped()) return Stop();
        if (record.shown == ShownValues::kValues) TellValues(record);
        // The values' place is known from the entry, whether they could be
        // read or not.
        if (!record.valuesInField && record.valueSize != 0) {
          const uint64_t bytes =
              record.count > UINT64_MAX / record.valueSize ? UINT64_MAX : record.count * record.valueSize;
          TellRegion(RegionKind::kValues, record.valuesAt, bytes, dirOffset, entry.tag);
        }
        if (!valuesRead) return EndChain(EndKind::kDumpentryError, 0, false);
        // Every pointer entry is followed: the entry budget bounds them.
        if (DirectoryPointer pointer; !queued && PointerOf(entry, pos, dirOffset, kind, &pointer)) {
          tree_.Queue(PointerHolder{dirOffset, kind});
          queued = true;
        }
        if (const int slot = ImageSlot(entry.tag); slot >= 0 && HoldsImage(kind)) {
          image[slot] = {true, record.type, record.count, record.valuesInField, record.valuesAt, {}};
          std::memcpy(image[slot].field, entry.field, sizeof entry.field);
        }
        pos = Formed(pos + layout_.entryBytes);
      }
      place_.entry = kNowhere;
      view_.OnEntriesEnd(directory);
      if (view_.WantsImageData()) {
        TellImage(image[0], image[1], dirOffset, tags::kStripOffsets);
        TellImage(image[2], image[3], dirOffset, tags::kTileOffsets);
      }

      uint64_t nextIfd;
      if (!reader_.ReadNumber(pos, layout_.nextBytes, &nextIfd)) return EndChain(EndKind::kCannotReadNext, pos, false);
      view_.OnNext(NextRecord{pos, nextIfd});
      if (view_.Stopped()) return Stop();
      pos = nextIfd;
    }
  }

 private:
  static constexpr int kHeldProblems = 16;

  // The pointer the entry at `pos` of the directory at `holder` (of `kind`)
  // makes, if it gives directory positions (--full only).
  bool PointerOf(const LaidEntry& entry, uint64_t pos, uint64_t holder, DirectoryKind kind,
                 DirectoryPointer* pointer) const {
    return reader_.Full() && PointerOfEntry(entry, layout_, pos, holder, kind, pointer);
  }

  static int ImageSlot(uint16_t tag) {
    switch (tag) {
      case tags::kStripOffsets: return 0;
      case tags::kStripByteCounts: return 1;
      case tags::kTileOffsets: return 2;
      case tags::kTileByteCounts: return 3;
      default: return -1;
    }
  }

  bool EndChain(EndKind kind, uint64_t number, bool normal, uint64_t directory = kNowhere,
                DirectoryKind directoryKind = DirectoryKind::kChain) {
    last_ = EndRecord{kind, {number, 0}, normal, true, directory, directoryKind};
    view_.OnChainEnd(last_);
    return normal;
  }

  void EndOutside(EndKind kind, uint64_t a, uint64_t b) { last_ = EndRecord{kind, {a, b}, false, false}; }

  // A view stopped the walk: it ends where it is, with no end of its own.
  bool Stop() {
    stopped_ = true;
    return false;
  }

  // A region at a position relative to the header, told in file offsets.
  void TellRegion(RegionKind kind, uint64_t pos, uint64_t length, uint64_t directory, uint16_t tag) {
    const uint64_t start = tiffStart_ + pos;  // no position reaches 2^64 - 2^32
    const uint64_t size = reader_.FileSize();
    const bool inFile = start <= size && length <= size - start;
    view_.OnRegion(Region{kind, start, length, directory, tag, inFile});
  }

  // The value at `index` of an array of offsets or byte counts, read
  // quietly: image data is found for views that want it, and a read that
  // fails here is no problem of the walk's.
  bool ArrayValue(const ImageArray& array, uint64_t index, uint64_t* value) {
    const uint16_t size = array.type == SHORT ? 2 : array.type == LONG ? 4 : 8;
    if (array.inField) {
      if (size == 2) {
        uint16_t v;
        std::memcpy(&v, array.field + 2 * index, 2);
        *value = v;
      } else if (size == 4) {
        uint32_t v;
        std::memcpy(&v, array.field + 4 * index, 4);
        *value = v;
      } else {
        std::memcpy(value, array.field, 8);
      }
      return true;
    }
    muted_ = true;
    const bool read = reader_.ReadArray(Formed(array.valuesAt + index * size), array.type, value);
    muted_ = false;
    return read;
  }

  // The strips or tiles of an image: a region for each pair of an offset
  // and a byte count, as many as both arrays give. Reading them takes at
  // most a value for each byte of the file in all, whatever the directories
  // repeat.
  void TellImage(const ImageArray& offsets, const ImageArray& counts, uint64_t directory, uint16_t tag) {
    if (!offsets.present || !counts.present) return;
    const auto known = [this](uint16_t type) { return type == SHORT || type == LONG || (reader_.BigTiff() && type == LONG8); };
    if (!known(offsets.type) || !known(counts.type)) return;
    const uint64_t n = std::min(offsets.count, counts.count);
    if (n > imageValuesLeft_ / 2) {
      imageValuesLeft_ = 0;
      return;
    }
    imageValuesLeft_ -= 2 * n;
    for (uint64_t i = 0; i < n; ++i) {
      uint64_t offset, bytes;
      if (!ArrayValue(offsets, i, &offset) || !ArrayValue(counts, i, &bytes)) return;
      TellRegion(RegionKind::kImage, offset, bytes, directory, tag);
    }
  }

  // The values of an entry that a view wants beyond the record: the shown
  // ones first, then the rest read a chunk at a time, quietly (the entry's
  // values lie in the file, or they would not have been shown). All views
  // together take at most as many bytes of values as the file holds, and a
  // little more, however often entries name the same array.
  void TellValues(const EntryRecord& record) {
    const uint64_t wanted = std::min(view_.ValuesWanted(record), record.count);
    if (wanted == 0) return;
    const uint64_t shown = std::min<uint64_t>(record.shownCount, wanted);
    view_.OnValues(record, 0, record.values, static_cast<uint32_t>(shown));
    const uint32_t perChunk = limits::kReadChunkBytes / record.valueSize;
    if (wanted > shown && valueChunk_ == nullptr) valueChunk_ = std::make_unique<unsigned char[]>(limits::kReadChunkBytes);
    for (uint64_t first = shown; first < wanted;) {
      const auto n = static_cast<uint32_t>(std::min<uint64_t>(wanted - first, perChunk));
      const uint64_t bytes = uint64_t{n} * record.valueSize;
      if (bytes > valueBytesLeft_) {
        valueBytesLeft_ = 0;
        return;
      }
      valueBytesLeft_ -= bytes;
      muted_ = true;
      const bool read =
          reader_.ReadValuesAt(Formed(record.valuesAt + first * record.valueSize), record.type, n, valueChunk_.get());
      muted_ = false;
      if (!read) return;
      view_.OnValues(record, first, valueChunk_.get(), n);
      first += n;
    }
  }

  // A position as the reads form it: in 32 bits in a classic file.
  uint64_t Formed(uint64_t pos) const { return reader_.BigTiff() ? pos : static_cast<uint32_t>(pos); }

  Reader& reader_;
  StructureView& view_;
  const WalkRules rules_;
  const EntryLayout& layout_;
  uint32_t tiffStart_;
  VisitedPositions visited_;  // one set for the whole tree
  DirectoryTree<StructureWalk> tree_;  // one budget, one queue for the whole tree
  uint64_t imageValuesLeft_;
  uint64_t valueBytesLeft_;                      // for views that want all of an entry's values
  std::unique_ptr<unsigned char[]> valueChunk_;  // a chunk of them, once wanted
  EndRecord last_{EndKind::kIfdAtZero, {0, 0}, true, true};
  ProblemPlace place_;
  bool holding_ = false;
  bool muted_ = false;
  bool stopped_ = false;
  int held_ = 0;
  Problem heldProblems_[kHeldProblems];
  ProblemScope scope_;  // problems raised while the walk lives come to Take
};
