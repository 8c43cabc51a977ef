#include "reverse/commit/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace flip {

using namespace journal;

JournalPaths JournalPathsFor(const char* fileName) {
  // Beside the file itself, so that every name that leads to it through
  // links in its path or a relative path finds the same journal.
  std::string path = fileName;
  if (char* resolved = ::realpath(fileName, nullptr); resolved != nullptr) {
    path = resolved;
    std::free(resolved);
  }
  return JournalPathsAt(path + ".ifdflip-journal");
}

JournalPaths JournalPathsAt(const std::string& journal) { return {journal, FolderOf(journal)}; }

uint64_t RecordChecksum(uint64_t chain, const unsigned char* record, size_t bytes) {
  unsigned char before[8];
  Store(before, chain);
  StreamChecksum sum;
  sum.Add(before, sizeof before);
  sum.Add(record, bytes);
  return sum.Value();
}

namespace {

uint64_t HeaderChecksum(const unsigned char* header) {
  StreamChecksum sum;
  sum.Add(header, kHeaderSummed);
  return sum.Value();
}

}  // namespace

int JournalWriter::Create(const std::string& path, const FileIdentity& file) {
  if (const int error = CreateJournal(path, &file_); error != 0) return error;
  header_.device = file.device;
  header_.inode = file.inode;
  header_.format = kFormat;
  header_.fileLength = file.size;
  return 0;
}

int JournalWriter::PutHeader() {
  unsigned char header[kSectorBytes] = {};
  std::memcpy(header, kMagic, sizeof kMagic);
  Store(header + 16, kFormat);
  Store(header + 24, header_.device);
  Store(header + 32, header_.inode);
  Store(header + 40, header_.fileLength);
  header_.checksum = HeaderChecksum(header);
  Store(header + 48, header_.checksum);
  if (const int error = file_->WriteAt(0, header, sizeof header); error != 0) return error;
  end_ = RecordsStart(kFormat);
  chain_ = header_.checksum;
  headerWritten_ = true;
  return 0;
}

int JournalWriter::WriteHeader() {
  if (headerWritten_) return 0;
  if (const int error = PutHeader(); error != 0) return error;
  return file_->Sync();
}

int JournalWriter::Append(unsigned char* record, size_t payloadBytes, size_t bufferBytes) {
  const size_t summed = kRecordHeadBytes + payloadBytes;
  const size_t span = static_cast<size_t>(RecordSpan(kFormat, summed + kRecordTailBytes));
  if (span > bufferBytes) return EOVERFLOW;  // a buffer not sized by RecordBufferBytes
  if (!headerWritten_) {
    if (const int error = PutHeader(); error != 0) return error;
  }
  Store(record, kRecordKind);
  Store(record + 8, records_ + 1);
  Store(record + 16, payloadBytes);
  const uint64_t checksum = RecordChecksum(chain_, record, summed);
  Store(record + summed, checksum);
  std::memset(record + summed + kRecordTailBytes, 0, span - summed - kRecordTailBytes);
  if (const int error = file_->WriteAt(end_, record, span); error != 0) return error;
  // The first sync makes the journal's length last too.
  if (const int error = records_ == 0 ? file_->Sync() : file_->SyncData(); error != 0) return error;
  end_ += span;
  chain_ = checksum;
  ++records_;
  return 0;
}

HeaderState ReadHeader(FileAccess& journal, uint64_t journalBytes, JournalHeader* header, int* error) {
  unsigned char bytes[kHeaderBytes] = {};
  const size_t have = static_cast<size_t>(std::min<uint64_t>(journalBytes, kHeaderBytes));
  if (const int failed = journal.ReadAt(0, bytes, have); failed != 0) {
    *error = failed == kEndOfFile ? EIO : failed;
    return HeaderState::kDamaged;
  }
  // Its magic as far as it goes, or zeros where a power cut left the
  // journal's length but not its bytes; anything else is not a journal.
  const size_t magic = std::min(have, sizeof kMagic);
  const bool zeros = std::all_of(bytes, bytes + magic, [](unsigned char b) { return b == 0; });
  if (!zeros && std::memcmp(bytes, kMagic, magic) != 0) return HeaderState::kForeign;
  const uint64_t format = !zeros && have >= 24 ? Load(bytes + 16) : kFormat;
  if (format != kFormat && format != kUnpaddedFormat) return HeaderState::kForeign;
  // A journal is written as its header and first record, then synced: one
  // longer than that, whose header is not whole, was not cut short.
  const bool couldBeCut = journalBytes <= RecordsStart(format) + MaxRecordSpan(format);
  if (zeros || have < kHeaderBytes || Load(bytes + 48) != HeaderChecksum(bytes)) {
    return couldBeCut ? HeaderState::kUnfinished : HeaderState::kDamaged;
  }
  header->format = format;
  header->device = Load(bytes + 24);
  header->inode = Load(bytes + 32);
  header->fileLength = Load(bytes + 40);
  header->checksum = Load(bytes + 48);
  return HeaderState::kValid;
}

RecordReader::RecordReader(FileAccess& journal, uint64_t journalBytes, const JournalHeader& header,
                           unsigned char* buffer, size_t bufferBytes)
    : journal_(journal),
      journalBytes_(journalBytes),
      header_(header),
      buffer_(buffer),
      bufferBytes_(bufferBytes),
      at_(RecordsStart(header.format)),
      chain_(header.checksum) {}

RecordReader::Next RecordReader::Read() {
  const uint64_t left = journalBytes_ > at_ ? journalBytes_ - at_ : 0;
  // A record cut short is the last thing in the journal, and no longer
  // than a record can be; a record that is not whole with more after it
  // was whole once.
  const Next notWhole = left <= MaxRecordSpan(header_.format) ? Next::kEnd : Next::kDamaged;
  if (left < kRecordHeadBytes + kRecordTailBytes) return left == 0 ? Next::kEnd : notWhole;
  if (const int failed = journal_.ReadAt(at_, buffer_, kRecordHeadBytes); failed != 0) {
    error_ = failed == kEndOfFile ? EIO : failed;
    return Next::kFailed;
  }
  const uint64_t payload = Load(buffer_ + 16);
  if (Load(buffer_) != kRecordKind || Load(buffer_ + 8) != sequence_ || payload % 8 != 0 ||
      payload > bufferBytes_ - kRecordHeadBytes - kRecordTailBytes) {
    return notWhole;
  }
  const uint64_t span = RecordSpan(header_.format, kRecordHeadBytes + payload + kRecordTailBytes);
  if (span > left) return notWhole;
  if (const int failed = journal_.ReadAt(at_ + kRecordHeadBytes, buffer_ + kRecordHeadBytes, payload + kRecordTailBytes);
      failed != 0) {
    error_ = failed == kEndOfFile ? EIO : failed;
    return Next::kFailed;
  }
  const uint64_t checksum = Load(buffer_ + kRecordHeadBytes + payload);
  if (checksum != RecordChecksum(chain_, buffer_, kRecordHeadBytes + payload)) {
    return span == left ? Next::kEnd : Next::kDamaged;
  }
  chain_ = checksum;
  at_ += span;
  ++sequence_;
  payloadBytes_ = static_cast<size_t>(payload);
  return Next::kRecord;
}

}  // namespace flip
