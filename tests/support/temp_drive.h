// A temporary directory that serves as drive C for one test, with the host file layer over it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace vorn::test {

class TempDrive {
 public:
  TempDrive();   // a fresh directory under TMPDIR (or /tmp); its current directory is its root
  ~TempDrive();  // removes the whole tree
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  const std::string& Root() const { return root_; }
  // Host path of a name relative to the root, written with '/' ("SUB/DATA.BIN").
  std::string HostPath(std::string_view relative) const;
  void WriteFile(std::string_view relative, std::string_view bytes) const;  // creates parents
  // A sparse file of size bytes, zeros but for the pieces (at, bytes).
  struct Piece {
    std::int64_t at;
    std::string_view bytes;
  };
  void WriteSparseFile(std::string_view relative, std::int64_t size,
                       std::initializer_list<Piece> pieces) const;
  std::string ReadFile(std::string_view relative) const;  // throws std::runtime_error if missing
  bool Exists(std::string_view relative) const;
  void MakeDir(std::string_view relative) const;
  // Makes a chain of directories below the root whose host path is longer than the kernel takes
  // in one piece (more than 4096 bytes) and returns that path; deepest receives a descriptor
  // (O_PATH) of the last one, which the caller closes.
  std::string MakeDeepDirectory(int& deepest) const;

  HostFileLayer& Files() { return *files_; }

 private:
  std::string root_;
  std::unique_ptr<HostFileLayer> files_;
};

// Reads of the file `name` for other threads, through files: opened, shared and closed again (the
// shared reads stay good). 0, or the status of the first step that failed, with no reads.
[[nodiscard]] int ShareReadsOf(FileLayer& files, const char* name,
                               std::unique_ptr<SharedReads>& reads);

}  // namespace vorn::test
