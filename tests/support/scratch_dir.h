#pragma once
// A temporary directory for test files, removed with everything in it when
// the test ends.

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testing_tiff {

class ScratchDir {
 public:
  // In the system's folder for temporary files, or in `base` (a folder in
  // memory, say, for tests that sync many times) where that can be written.
  explicit ScratchDir(const std::string& base = "") {
    const bool inBase = !base.empty() && access(base.c_str(), W_OK) == 0;
    std::string pattern =
        ((inBase ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) / "tifftest-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // Without links in it, as programs that resolve a file's path print it.
    path_ = std::filesystem::canonical(pattern);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string Path(const std::string& name) const { return (path_ / name).string(); }
  // The directory with a trailing slash, as it prefixes file names in output.
  std::string Prefix() const { return path_.string() + "/"; }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const std::string path = Path(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::vector<uint8_t> Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  bool Exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

  // The names of the files in the directory, sorted.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Output with this directory's path removed, so expected texts can name
  // files as the examples do ("FILE: x.tif").
  std::string Relative(std::string text) const { return Without(std::move(text), Prefix()); }

  // The text with every occurrence of `piece` removed.
  static std::string Without(std::string text, const std::string& piece) {
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) {
      text.erase(at, piece.size());
    }
    return text;
  }

 private:
  std::filesystem::path path_;
};

// Makes a directory the working one for as long as it lives, for runs that
// name files as a user in that directory would ("./--help").
class WorkIn {
 public:
  explicit WorkIn(const std::string& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkIn() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  WorkIn(const WorkIn&) = delete;
  WorkIn& operator=(const WorkIn&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace testing_tiff
