#pragma once
// ifdflip --output COPY FILE: FILE is only read. Its bytes are copied into
// a temporary file beside COPY, that file is converted in place as any
// file is (the same journal and commit), and only a whole, synced result
// is renamed to COPY. COPY is thus either as it was or the whole converted
// file, and a run that stops leaves at most the temporary file.

#include <string>

namespace flip {

class OutputCopy {
 public:
  OutputCopy() = default;
  OutputCopy(const OutputCopy&) = delete;
  OutputCopy& operator=(const OutputCopy&) = delete;
  // Removes the temporary file unless Finish renamed it.
  ~OutputCopy();

  // Creates the temporary file in COPY's folder and copies every byte of
  // sourceFd (read from its start) into it. False with the system's reason
  // in *why.
  bool Begin(const char* copyName, int sourceFd, std::string* why);

  // The temporary file, open for reading and writing, and its path.
  int Descriptor() const { return fd_; }
  const std::string& TemporaryPath() const { return temporary_; }

  // Syncs the temporary file, gives it the permissions of a new file
  // (0666 less the umask), renames it to COPY and syncs the folder. False
  // with the reason in *why; COPY is then as it was.
  bool Finish(std::string* why);

 private:
  std::string copy_;
  std::string temporary_;
  std::string folder_;
  int fd_ = -1;
};

}  // namespace flip
