#pragma once
// The values a conversion will reverse, recorded during the walk and written
// only at its end. A value is known by its absolute file position and its
// width (2, 4 or 8 bytes).
//
// Each file byte has a 2-bit state: untouched, first byte of a 2-byte value,
// first byte of a wider value, or a later byte of a value. A wide value is
// 8 bytes when its fifth byte is a later byte too, else 4: the two widths
// share a first state, and what that sharing could hide (an 8-byte value
// over a 4-byte one at the same place, or the other way round) is checked
// apart, only once an 8-byte value has been recorded. The states of
// 256 file bytes form one 64-byte region, and the regions of 64 KiB of the
// file one chunk, which exists only where some value is recorded: memory
// is at most a quarter of a byte per byte of the file and follows the parts
// that hold values, not the file's size, and a region is found by its
// index, however long the run that crosses it.

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace flip {

class PendingReversals {
 public:
  // 2-bit states of a file byte; 0 is untouched.
  static constexpr unsigned kStartShort = 1;
  static constexpr unsigned kStartWide = 2;  // of a 4- or 8-byte value
  static constexpr unsigned kContinued = 3;

  // Records the run of `count` values of `width` bytes from `start` on and
  // returns true when every value of it is either untouched or already
  // recorded at the same position with the same width (recorded values stay
  // recorded once). Returns false, recording nothing, when one of its bytes
  // belongs to a recorded value at another position or of another width.
  bool Add(uint64_t start, uint64_t count, unsigned width);

  // Unrecords every value with a byte in [start, end), which must hold
  // whole values: bytes the conversion sets outright instead (a directory
  // entry written anew). For a few bytes at a time.
  void Forget(uint64_t start, uint64_t end);

  // Widens [*start, *end) at both ends to whole recorded values, where its
  // first or last byte lies within one.
  void Widen(uint64_t* start, uint64_t* end) const;

  // True when some byte of [start, end) belongs to a recorded value.
  bool AnyRecordedIn(uint64_t start, uint64_t end) const;

  // Number of bytes that belong to recorded values.
  uint64_t RecordedBytes() const { return recordedBytes_; }

  // The next stretch of recorded bytes at or after `from`: [*start, *end)
  // within the first 256-byte region that has any there. A value that runs
  // on into the next region ends the stretch at the region's end, and the
  // next stretch begins right there. False when there is none.
  bool NextRecorded(uint64_t from, uint64_t* start, uint64_t* end) const;

  // The 2-bit states of bytes [start, start + n), start a multiple of 4:
  // out[i / 4] >> 2 * (i % 4) is the state of byte start + i. Bytes past
  // n in the last state byte read as untouched.
  void CopyStates(uint64_t start, uint64_t n, uint8_t* out) const;

  // The value that holds both the byte before `boundary` and the byte at
  // it, if any: its first byte and its width.
  bool ValueAcross(uint64_t boundary, uint64_t* start, unsigned* width) const;

 private:
  static constexpr unsigned kRegionShift = 8;  // 256 file bytes per region
  static constexpr uint64_t kQuadsPerRegion = (1u << kRegionShift) / 4;
  // 4 file bytes per state byte; worked on 8 state bytes (32 file bytes) at a time.
  struct alignas(8) Region : std::array<uint8_t, kQuadsPerRegion> {};

  static constexpr unsigned kChunkShift = 8;  // 256 regions, 64 KiB of the file
  static constexpr unsigned kChunkBytesShift = kChunkShift + kRegionShift;
  struct Chunk {
    std::array<Region, 1u << kChunkShift> regions{};  // all untouched when made
  };

  // The states a run starting at `start` gives to the 32 bytes of any word
  // (32-aligned) that it covers wholly.
  static uint64_t Pattern(uint64_t start, unsigned width);
  // The width of the value whose first byte, at pos, holds `state`.
  unsigned WidthAt(uint64_t pos, unsigned state) const;
  // True when an 8-byte run's values each lie either on untouched bytes or
  // on one 8-byte value recorded before: the check the shared first state
  // leaves to be made apart.
  bool WideValuesFit(uint64_t start, uint64_t count) const;

  // The part of a run that lies in one chunk: file bytes [begin, end)
  // counted from the chunk's start, and the run's group pattern in every
  // byte. A chunk's states are worked as one row of words.
  struct Stretch {
    uint32_t begin, end;
    uint64_t pattern;
  };
  // Marks the stretch a word at a time, adding to *added the bytes that
  // were untouched and keeping each word it changes in undo_, until a word
  // holds a conflicting value: then it returns false.
  bool MarkIn(Chunk& chunk, const Stretch& s, uint64_t* added);
  static bool Untouched(const Region& region);

  unsigned StateAt(uint64_t pos) const;
  // The chunk, or nullptr where none was made (all its bytes untouched).
  const Chunk* FindChunk(uint64_t chunkIndex) const;
  // Inline: nearly every run of a walk lies in the chunk of the one before.
  Chunk& ObtainChunk(uint64_t chunkIndex) {
    if (chunkIndex < chunks_.size() && chunks_[chunkIndex]) return *chunks_[chunkIndex];
    return MakeChunk(chunkIndex);
  }
  Chunk& MakeChunk(uint64_t chunkIndex);

  // By file offset / 64 KiB; null where nothing is recorded.
  std::vector<std::unique_ptr<Chunk>> chunks_;
  uint64_t recordedBytes_ = 0;
  bool eightByteValues_ = false;  // some 8-byte value has been recorded

  // Runs recorded lately, by a hash of where they lie. A directory may name
  // the same array in every entry; a run recorded once fits again and
  // changes nothing, so it need not be looked at again.
  struct Run {
    uint64_t start = 0, count = 0;
    unsigned width = 0;
  };
  bool SeenBefore(uint64_t start, uint64_t count, unsigned width) const;
  void Remember(uint64_t start, uint64_t count, unsigned width);
  std::array<Run, 64> recent_{};
  // The words the run being added has changed, with their states before.
  std::vector<std::pair<uint8_t*, uint64_t>> undo_;
};

// Reverses, in bytes[0, n), every value that lies wholly there, as the
// 2-bit states of those bytes give them (states as CopyStates writes them):
// the one reversal of recorded values, used to convert a sector and to turn
// a converted sector back. A value that runs past either end is not
// reversed, but for one case the states of n bytes cannot tell: an 8-byte
// value whose second half lies past the end is taken for a 4-byte one. The
// bytes of a value across the ends are the caller's to set.
void ReverseByStates(const uint8_t* states, unsigned char* bytes, size_t n);

}  // namespace flip
