/*
 * Writes the bytes into a scratch directory, opens them read-only and points dl_ at a page cache
 * over that descriptor; tests hand dl() to the readers.
 */
#pragma once
// A file of given bytes opened for the located reads, with TiffStart 0.

#include <fcntl.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "common/file_handle.h"
#include "common/located_reads.h"
#include "common/page_cache.h"
#include "support/scratch_dir.h"

namespace testing_tiff {

class OpenFile {
 public:
  explicit OpenFile(const std::vector<uint8_t>& bytes) {
    file_.Reset(open(dir_.Write("f.tif", bytes).c_str(), O_RDONLY));
    if (!file_.IsOpen()) throw std::runtime_error("cannot open the test file");
    source_ = std::make_unique<PageCache>(file_.Get());
    dl_ = DataLoc{INFILE, source_.get()};
    TiffStart = 0;
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  DataLoc* dl() { return &dl_; }

 private:
  // Declared first, so it exists before the constructor writes into it and is destroyed only after
  // file_ and source_.
  ScratchDir dir_;
  FileHandle file_;
  std::unique_ptr<PageCache> source_;
  DataLoc dl_{};
};

}  // namespace testing_tiff
