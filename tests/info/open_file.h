#pragma once
// A file of given bytes opened for the located reads, with TiffStart 0.

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/file_source.h"
#include "common/located_reads.h"
#include "support/scratch_dir.h"

namespace testing_tiff {

class OpenFile {
 public:
  explicit OpenFile(const std::vector<uint8_t>& bytes) {
    file_ = std::fopen(dir_.Write("f.tif", bytes).c_str(), "rb");
    if (file_ == nullptr) throw std::runtime_error("cannot open the test file");
    source_ = std::make_unique<FileSource>(file_);
    dl_ = DataLoc{INFILE, source_.get()};
    TiffStart = 0;
  }
  ~OpenFile() { std::fclose(file_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  DataLoc* dl() { return &dl_; }

 private:
  ScratchDir dir_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<FileSource> source_;
  DataLoc dl_{};
};

}  // namespace testing_tiff
