#pragma once
// The rollback journal of a conversion, kept beside the file as
// FILE.ifdflip-journal (FILE with its symbolic links resolved).
//
// Before the first byte of the file changes, every stretch of bytes the
// conversion will write is saved in the journal with its original and its
// converted bytes, and the journal is synced to disk. Then the file is
// written and synced, and the journal removed last. A run killed anywhere in
// between, or a machine that lost its power, leaves the journal behind; the
// next run finds it and puts the original bytes back before anything else.
//
// Layout, every number a little-endian u64:
//   header   "ifdflip journal\n", the format (2), the file's device, inode
//            and size
//   stretch  offset, length n, then n original bytes and n converted bytes;
//            as many as there are, in file order (a conversion writes one
//            for each of its writes)
//   end      UINT64_MAX, the number of stretches
//   images   the number of image runs, the size of a piece, then each run's
//            start, length and unit (--full)
//   check    a checksum of every byte before it
//   slots    two slots, each for one piece of image data about to be
//            written: its number, start and length, its original bytes, a
//            checksum of the slot
// A journal that is cut short or fails its checksum before the slots was
// never finished, so the file was never touched: writing starts only after
// the journal is synced whole.
//
// Image data is too large to be saved whole. It is written a piece at a
// time, each piece's original bytes saved in a slot and synced before the
// piece is written, and the piece synced before the next piece's slot is
// written over the older one. So after a crash the highest piece with a
// whole slot is the one that may be half written, those before it are
// converted, those after it untouched: reversal being its own inverse, the
// ones before are reversed again and the one in the slot is put back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "reverse/file_identity.h"
#include "reverse/image_data.h"
#include "reverse/stream_checksum.h"

namespace flip {

// The journal's path for the file given on the command line.
std::string JournalPathFor(const char* fileName);

class JournalWriter {
 public:
  JournalWriter() = default;
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // Creates the journal, which must not exist yet. On failure *why says why.
  bool Create(const std::string& path, const FileIdentity& file, std::string* why);

  // Saves one stretch of the file: its bytes now and after the conversion.
  bool Add(uint64_t offset, const unsigned char* original, const unsigned char* converted, size_t length,
           std::string* why);

  // Writes the end, the image runs to be written a piece at a time, and the
  // checksum, and syncs the journal and its folder.
  bool Finish(const std::vector<ImageRun>& images, uint64_t pieceBytes, std::string* why);

  // Saves the original bytes of image piece `number`, about to be written
  // at `start`, in its slot, and syncs the journal.
  bool SavePiece(uint64_t number, uint64_t start, const unsigned char* bytes, size_t n, std::string* why);

  // Removes the journal. True when it is gone from its folder.
  bool Remove();

 private:
  bool Put(const void* bytes, size_t n, std::string* why);
  bool PutNumber(uint64_t value, std::string* why);
  bool Drain(std::string* why);
  bool WriteOut(const unsigned char* bytes, size_t n, std::string* why);

  std::string path_;
  int fd_ = -1;
  uint64_t slotsAt_ = 0;    // where the slots begin, after Finish
  uint64_t slotBytes_ = 0;
  std::vector<unsigned char> buffer_;
  uint64_t stretches_ = 0;
  StreamChecksum checksum_;  // of every byte put so far
};

enum class Recovery {
  kNone,        // no journal: nothing to do
  kNotStarted,  // an unfinished journal, removed: the file had not changed
  kUndone,      // the original bytes are back and the journal is removed
  kRefused,     // a journal that cannot be applied; nothing was done
};

// Looks for the journal of an interrupted conversion of the open file and
// undoes what that conversion wrote. Prints one line unless there was none.
Recovery RecoverFromJournal(int fd, const std::string& path);

}  // namespace flip
