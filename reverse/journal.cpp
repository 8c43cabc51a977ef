#include "reverse/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/file_handle.h"
#include "common/limits.h"
#include "common/byte_swap.h"
#include "common/output.h"

namespace flip {
namespace {

constexpr char kMagic[16] = {'i', 'f', 'd', 'f', 'l', 'i', 'p', ' ', 'j', 'o', 'u', 'r', 'n', 'a', 'l', '\n'};
constexpr uint64_t kFormat = 2;
constexpr uint64_t kHeaderBytes = 16 + 4 * 8;  // magic, format, device, inode, size
constexpr uint64_t kEndMark = UINT64_MAX;
constexpr size_t kPieceBytes = limits::kJournalPieceBytes;

std::string Reason(int error) { return std::strerror(error); }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the folder's entries (the journal created or removed) last through
// a power cut. Folders that cannot be synced on their own are taken as they
// are.
bool SyncFolderOf(const std::string& path) {
  const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
  ::close(fd);
  return synced;
}

bool ReadAll(int fd, void* dst, size_t n, uint64_t offset) {
  auto* out = static_cast<unsigned char*>(dst);
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

bool WriteAll(int fd, const void* src, size_t n, uint64_t offset) {
  const auto* in = static_cast<const unsigned char*>(src);
  size_t done = 0;
  while (done < n) {
    const ssize_t put = ::pwrite(fd, in + done, n - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

uint64_t LoadNumber(const unsigned char* at) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | at[i];
  return value;
}

// A slot's own bytes besides the piece: number, start, length, checksum.
constexpr uint64_t kSlotHeadBytes = 3 * 8;

// A journal found beside the file, as far as it could be read.
struct FoundJournal {
  enum class State { kFinished, kUnfinished, kForeign } state = State::kUnfinished;
  uint64_t device = 0, inode = 0, fileSize = 0;
  uint64_t endAt = 0;  // where the end mark lies
  std::vector<ImageRun> images;
  uint64_t pieceBytes = 0;
  // The highest piece with a whole slot, if any: the one that may be half
  // written.
  bool pieceSaved = false;
  uint64_t piece = 0, pieceStart = 0, pieceLength = 0, pieceAt = 0;
};

// The slot of the piece whose original bytes were saved last, if any.
void FindSavedPiece(int journal, uint64_t journalSize, uint64_t slotsAt, FoundJournal* found) {
  const uint64_t slotBytes = kSlotHeadBytes + found->pieceBytes + 8;
  for (uint64_t slot = 0; slot < 2; ++slot) {
    const uint64_t at = slotsAt + slot * slotBytes;
    unsigned char head[kSlotHeadBytes];
    if (at > journalSize || journalSize - at < sizeof head + 8 || !ReadAll(journal, head, sizeof head, at)) continue;
    const uint64_t number = LoadNumber(head), start = LoadNumber(head + 8), length = LoadNumber(head + 16);
    if (length > found->pieceBytes || journalSize - at - sizeof head - 8 < length || number % 2 != slot) continue;
    StreamChecksum sum;
    sum.Add(head, sizeof head);
    auto piece = std::make_unique<unsigned char[]>(static_cast<size_t>(length) + 8);
    if (!ReadAll(journal, piece.get(), static_cast<size_t>(length) + 8, at + sizeof head)) continue;
    sum.Add(piece.get(), static_cast<size_t>(length));
    if (LoadNumber(piece.get() + length) != sum.Value()) continue;  // a slot being written when it stopped
    if (!found->pieceSaved || number > found->piece) {
      found->pieceSaved = true;
      found->piece = number;
      found->pieceStart = start;
      found->pieceLength = length;
      found->pieceAt = at + sizeof head;
    }
  }
}

// Where one stretch lies in the journal: its original bytes at dataAt, its
// converted bytes right after them.
struct StretchAt {
  uint64_t offset, length, dataAt;
};

// Calls visit(stretch) for each stretch of a journal whose structure has
// been checked, until visit returns false.
template <class Visit>
bool ForEachStretch(int journal, uint64_t endAt, Visit&& visit) {
  for (uint64_t at = kHeaderBytes; at < endAt;) {
    unsigned char head[16];
    if (!ReadAll(journal, head, sizeof head, at)) return false;
    const StretchAt stretch{LoadNumber(head), LoadNumber(head + 8), at + 16};
    if (!visit(stretch)) return false;
    at = stretch.dataAt + 2 * stretch.length;
  }
  return true;
}

FoundJournal Examine(int journal) {
  FoundJournal found;
  struct stat info;
  if (::fstat(journal, &info) != 0) return found;
  const auto size = static_cast<uint64_t>(info.st_size);

  unsigned char header[kHeaderBytes] = {};
  const size_t headerRead = static_cast<size_t>(std::min<uint64_t>(size, kHeaderBytes));
  if (!ReadAll(journal, header, headerRead, 0)) return found;
  // A header cut short, or never written (zeros where a power cut left the
  // journal's length but not its bytes), is the start of a journal; any
  // other bytes are somebody else's file.
  const size_t magicRead = std::min(headerRead, sizeof kMagic);
  const bool zeros = std::all_of(header, header + magicRead, [](unsigned char b) { return b == 0; });
  if (!zeros && std::memcmp(header, kMagic, magicRead) != 0) {
    found.state = FoundJournal::State::kForeign;
    return found;
  }
  if (zeros || size < kHeaderBytes) return found;
  if (LoadNumber(header + 16) != kFormat) {
    found.state = FoundJournal::State::kForeign;
    return found;
  }
  found.device = LoadNumber(header + 24);
  found.inode = LoadNumber(header + 32);
  found.fileSize = LoadNumber(header + 40);

  // Every stretch must lie within the journal and within the file.
  uint64_t at = kHeaderBytes, stretches = 0;
  for (;;) {
    unsigned char head[16];
    if (size - at < sizeof head || !ReadAll(journal, head, sizeof head, at)) return found;
    const uint64_t offset = LoadNumber(head), length = LoadNumber(head + 8);
    if (offset == kEndMark) {
      if (length != stretches) return found;
      found.endAt = at;
      break;
    }
    if (length > (size - at - 16) / 2 || offset > found.fileSize || length > found.fileSize - offset) return found;
    at += 16 + 2 * length;
    ++stretches;
  }

  // The image runs: their number, the piece size, start, length and unit.
  at = found.endAt + 16;
  unsigned char imagesHead[16];
  if (size - at < sizeof imagesHead + 8 || !ReadAll(journal, imagesHead, sizeof imagesHead, at)) return found;
  const uint64_t runs = LoadNumber(imagesHead);
  found.pieceBytes = LoadNumber(imagesHead + 8);
  at += sizeof imagesHead;
  if (runs > (size - at - 8) / 24 || (runs != 0 && found.pieceBytes == 0)) return found;
  for (uint64_t i = 0; i < runs; ++i, at += 24) {
    unsigned char run[24];
    if (!ReadAll(journal, run, sizeof run, at)) return found;
    const ImageRun image{LoadNumber(run), LoadNumber(run + 8), static_cast<uint32_t>(LoadNumber(run + 16)), 0};
    if (image.unit < 2 || image.unit > 8 || image.start > found.fileSize ||
        image.length > found.fileSize - image.start) {
      return found;
    }
    found.images.push_back(image);
  }

  StreamChecksum sum;
  auto piece = std::make_unique<unsigned char[]>(kPieceBytes);
  const uint64_t summed = at;
  for (uint64_t done = 0; done < summed;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(summed - done, kPieceBytes));
    if (!ReadAll(journal, piece.get(), n, done)) return found;
    sum.Add(piece.get(), n);
    done += n;
  }
  unsigned char stored[8];
  if (!ReadAll(journal, stored, sizeof stored, summed) || LoadNumber(stored) != sum.Value()) return found;
  found.state = FoundJournal::State::kFinished;
  if (!found.images.empty()) FindSavedPiece(journal, size, summed + 8, &found);
  return found;
}

// True when every byte the journal names holds either its original or its
// converted value: what a conversion cut short anywhere leaves behind.
bool FileMatches(int fd, int journal, uint64_t endAt) {
  auto original = std::make_unique<unsigned char[]>(kPieceBytes);
  auto converted = std::make_unique<unsigned char[]>(kPieceBytes);
  auto now = std::make_unique<unsigned char[]>(kPieceBytes);
  return ForEachStretch(journal, endAt, [&](const StretchAt& stretch) {
    for (uint64_t done = 0; done < stretch.length;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(stretch.length - done, kPieceBytes));
      if (!ReadAll(journal, original.get(), n, stretch.dataAt + done) ||
          !ReadAll(journal, converted.get(), n, stretch.dataAt + stretch.length + done) ||
          !ReadAll(fd, now.get(), n, stretch.offset + done)) {
        return false;
      }
      for (size_t i = 0; i < n; ++i) {
        if (now[i] != original[i] && now[i] != converted[i]) return false;
      }
      done += n;
    }
    return true;
  });
}

// True when the saved piece's bytes in the file hold, each, either its
// original or its converted value: what a write cut short leaves.
bool PieceMatches(int fd, int journal, const FoundJournal& found) {
  if (!found.pieceSaved) return true;
  const auto n = static_cast<size_t>(found.pieceLength);
  auto original = std::make_unique<unsigned char[]>(n);
  auto now = std::make_unique<unsigned char[]>(n);
  if (!ReadAll(journal, original.get(), n, found.pieceAt) || !ReadAll(fd, now.get(), n, found.pieceStart)) return false;
  uint32_t unit = 0;
  ForEachPiece(found.images, found.pieceBytes, [&](uint64_t number, uint64_t start, uint64_t length, uint32_t u) {
    if (number != found.piece) return true;
    if (start == found.pieceStart && length == found.pieceLength) unit = u;
    return false;
  });
  if (unit == 0) return false;
  auto converted = std::make_unique<unsigned char[]>(n);
  std::memcpy(converted.get(), original.get(), n);
  ReverseUnits(converted.get(), n, unit);
  for (size_t i = 0; i < n; ++i) {
    if (now[i] != original[i] && now[i] != converted[i]) return false;
  }
  return true;
}

// Puts the image data back: pieces before the saved one were converted
// whole and are reversed again, the saved one is written from its slot, and
// those after it were never touched.
bool PutImagesBack(int fd, int journal, const FoundJournal& found) {
  if (!found.pieceSaved) return true;
  auto bytes = std::make_unique<unsigned char[]>(static_cast<size_t>(found.pieceBytes));
  bool ok = true;
  ForEachPiece(found.images, found.pieceBytes, [&](uint64_t number, uint64_t start, uint64_t length, uint32_t unit) {
    const auto n = static_cast<size_t>(length);
    if (number == found.piece) {
      ok = ReadAll(journal, bytes.get(), n, found.pieceAt) && WriteAll(fd, bytes.get(), n, start);
      return false;
    }
    ok = ReadAll(fd, bytes.get(), n, start);
    if (ok) ReverseUnits(bytes.get(), n, unit);
    ok = ok && WriteAll(fd, bytes.get(), n, start);
    return ok;
  });
  return ok;
}

bool PutOriginalsBack(int fd, int journal, uint64_t endAt) {
  auto original = std::make_unique<unsigned char[]>(kPieceBytes);
  const bool written = ForEachStretch(journal, endAt, [&](const StretchAt& stretch) {
    for (uint64_t done = 0; done < stretch.length;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(stretch.length - done, kPieceBytes));
      if (!ReadAll(journal, original.get(), n, stretch.dataAt + done) ||
          !WriteAll(fd, original.get(), n, stretch.offset + done)) {
        return false;
      }
      done += n;
    }
    return true;
  });
  return written && ::fsync(fd) == 0;
}

}  // namespace

std::string JournalPathFor(const char* fileName) {
  // Beside the file itself, so that every name the file is reached by
  // (a symbolic link, a relative path) finds the same journal.
  std::string path = fileName;
  if (char* resolved = ::realpath(fileName, nullptr); resolved != nullptr) {
    path = resolved;
    std::free(resolved);
  }
  return path + ".ifdflip-journal";
}

JournalWriter::~JournalWriter() {
  if (fd_ >= 0) ::close(fd_);
}

bool JournalWriter::Create(const std::string& path, const FileIdentity& file, std::string* why) {
  // Never follows a link planted under the journal's name, never reuses a
  // file that is there already.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    *why = Reason(errno);
    return false;
  }
  path_ = path;
  buffer_.reserve(kPieceBytes);
  return Put(kMagic, sizeof kMagic, why) && PutNumber(kFormat, why) && PutNumber(file.device, why) &&
         PutNumber(file.inode, why) && PutNumber(file.size, why);
}

bool JournalWriter::Add(uint64_t offset, const unsigned char* original, const unsigned char* converted,
                        size_t length, std::string* why) {
  ++stretches_;
  if (!PutNumber(offset, why) || !PutNumber(length, why)) return false;
  if (length < kPieceBytes / 16) return Put(original, length, why) && Put(converted, length, why);
  // Large stretches go out as they are, without a copy.
  checksum_.Add(original, length);
  checksum_.Add(converted, length);
  return Drain(why) && WriteOut(original, length, why) && WriteOut(converted, length, why);
}

bool JournalWriter::Finish(const std::vector<ImageRun>& images, uint64_t pieceBytes, std::string* why) {
  if (!PutNumber(kEndMark, why) || !PutNumber(stretches_, why)) return false;
  if (!PutNumber(images.size(), why) || !PutNumber(pieceBytes, why)) return false;
  for (const ImageRun& run : images) {
    if (!PutNumber(run.start, why) || !PutNumber(run.length, why) || !PutNumber(run.unit, why)) return false;
  }
  const uint64_t sum = checksum_.Value();
  unsigned char stored[8];
  for (int i = 0; i < 8; ++i) stored[i] = static_cast<unsigned char>(sum >> (8 * i));
  buffer_.insert(buffer_.end(), stored, stored + sizeof stored);
  if (!Drain(why)) return false;
  if (::fsync(fd_) != 0 || !SyncFolderOf(path_)) {
    *why = Reason(errno);
    return false;
  }
  const off_t end = ::lseek(fd_, 0, SEEK_CUR);
  slotsAt_ = end < 0 ? 0 : static_cast<uint64_t>(end);
  slotBytes_ = kSlotHeadBytes + pieceBytes + 8;
  return true;
}

bool JournalWriter::SavePiece(uint64_t number, uint64_t start, const unsigned char* bytes, size_t n,
                              std::string* why) {
  unsigned char head[kSlotHeadBytes];
  const uint64_t fields[3] = {number, start, n};
  for (int f = 0; f < 3; ++f) {
    for (int i = 0; i < 8; ++i) head[8 * f + i] = static_cast<unsigned char>(fields[f] >> (8 * i));
  }
  StreamChecksum sum;
  sum.Add(head, sizeof head);
  sum.Add(bytes, n);
  unsigned char stored[8];
  for (int i = 0; i < 8; ++i) stored[i] = static_cast<unsigned char>(sum.Value() >> (8 * i));
  const uint64_t at = slotsAt_ + (number % 2) * slotBytes_;
  if (!WriteAll(fd_, head, sizeof head, at) || !WriteAll(fd_, bytes, n, at + sizeof head) ||
      !WriteAll(fd_, stored, sizeof stored, at + sizeof head + n) || ::fdatasync(fd_) != 0) {
    *why = Reason(errno);
    return false;
  }
  return true;
}

bool JournalWriter::Remove() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (path_.empty()) return true;  // nothing of this run's to remove
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return false;
  SyncFolderOf(path_);
  path_.clear();
  return true;
}

bool JournalWriter::Put(const void* bytes, size_t n, std::string* why) {
  const auto* in = static_cast<const unsigned char*>(bytes);
  checksum_.Add(in, n);
  if (buffer_.size() + n > kPieceBytes && !Drain(why)) return false;
  buffer_.insert(buffer_.end(), in, in + n);  // n is small: see Add
  return true;
}

bool JournalWriter::PutNumber(uint64_t value, std::string* why) {
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  return Put(bytes, sizeof bytes, why);
}

bool JournalWriter::Drain(std::string* why) {
  if (!WriteOut(buffer_.data(), buffer_.size(), why)) return false;
  buffer_.clear();
  return true;
}

bool JournalWriter::WriteOut(const unsigned char* bytes, size_t n, std::string* why) {
  size_t done = 0;
  while (done < n) {
    const ssize_t put = ::write(fd_, bytes + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      *why = Reason(put < 0 ? errno : ENOSPC);
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

Recovery RecoverFromJournal(int fd, const std::string& path) {
  const FileHandle opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  const int journal = opened.Get();
  if (!opened.IsOpen()) {
    if (errno == ENOENT) return Recovery::kNone;
    Out().Printf("can't convert: can't read the journal %s: %s\n", path.c_str(), Reason(errno).c_str());
    return Recovery::kRefused;
  }
  const FoundJournal found = Examine(journal);

  switch (found.state) {
    case FoundJournal::State::kForeign:
      Out().Printf("can't convert: %s is not a journal of this ifdflip; move it away\n", path.c_str());
      return Recovery::kRefused;
    case FoundJournal::State::kUnfinished:
      // The file is written only after the journal is whole and synced.
      if (::unlink(path.c_str()) != 0) {
        Out().Printf("can't convert: can't remove the unfinished journal %s: %s\n", path.c_str(),
                  Reason(errno).c_str());
        return Recovery::kRefused;
      }
      SyncFolderOf(path);
      Out().Printf("journal %s: the interrupted conversion had not changed the file\n", path.c_str());
      return Recovery::kNotStarted;
    case FoundJournal::State::kFinished:
      break;
  }

  FileIdentity file;
  if (!TakeIdentity(fd, &file) || file.device != found.device || file.inode != found.inode ||
      file.size != found.fileSize || !FileMatches(fd, journal, found.endAt) || !PieceMatches(fd, journal, found)) {
    Out().Printf("can't convert: the file does not match its journal %s; nothing done\n", path.c_str());
    return Recovery::kRefused;
  }
  if (!PutImagesBack(fd, journal, found) || !PutOriginalsBack(fd, journal, found.endAt)) {
    Out().Printf("can't convert: can't put the file back from its journal %s: %s\n", path.c_str(),
              Reason(errno).c_str());
    return Recovery::kRefused;
  }
  if (::unlink(path.c_str()) != 0) {
    Out().Printf("can't convert: the file is put back, but its journal %s can't be removed: %s\n", path.c_str(),
              Reason(errno).c_str());
    return Recovery::kRefused;
  }
  SyncFolderOf(path);
  Out().Printf("journal %s: the interrupted conversion is undone, the file is as it was before it\n", path.c_str());
  return Recovery::kUndone;
}

}  // namespace flip
