/*
 * Gives a test a fresh directory as the root of a HostFileLayer, with helpers that prepare and
 * inspect files there directly on the host, and removes the tree at the end. The helpers put root_
 * before the relative name they are given. Making and removing deep trees goes level by level
 * through directory descriptors instead, since a full path could be too long for the host.
 */
#include "support/temp_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorn::test {

namespace fs = std::filesystem;

namespace {

// O_PATH opens a directory without needing read permission on it, and O_NOFOLLOW with O_DIRECTORY
// refuses a symbolic link, so the removal never walks out of the tree through one.
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Removes everything inside a directory through descriptors, so that a tree deeper than a host
// path can name goes too. Directories a test left read-only are opened up first.
void RemoveInside(int directory) {
  // An O_PATH descriptor can't be listed, so the directory is opened again through itself. Once
  // fdopendir succeeds the stream owns the new descriptor and closedir closes it; only on failure
  // is it closed by hand.
  const int readable = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* stream = readable >= 0 ? fdopendir(readable) : nullptr;
  if (stream == nullptr) {
    if (readable >= 0) close(readable);
    return;
  }
  // Names are gathered first because removing entries during readdir could upset the listing. It
  // also lets the stream close before the recursion, which then holds one descriptor per level.
  std::vector<std::string> names;
  while (const dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(stream);
  for (const std::string& name : names) {
    struct stat info {};
    // A link to a directory is seen as a link and just unlinked; its target stays untouched.
    if (fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      fchmodat(directory, name.c_str(), 0700, 0);
      const int inner = openat(directory, name.c_str(), kDirectoryFlags);
      if (inner >= 0) {
        RemoveInside(inner);
        close(inner);
      }
      unlinkat(directory, name.c_str(), AT_REMOVEDIR);
    } else {
      unlinkat(directory, name.c_str(), 0);
    }
  }
}

}  // namespace

TempDrive::TempDrive() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vorn-drive-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = fs::canonical(pattern).string();
  files_ = std::make_unique<HostFileLayer>(root_, root_);
}

TempDrive::~TempDrive() {
  // The file layer goes first, while the directory it is rooted in still exists.
  files_.reset();
  chmod(root_.c_str(), 0700);
  const int top = open(root_.c_str(), kDirectoryFlags);
  if (top >= 0) {
    RemoveInside(top);
    close(top);
  }
  rmdir(root_.c_str());
}

std::string TempDrive::HostPath(std::string_view relative) const {
  return root_ + "/" + std::string(relative);
}

void TempDrive::WriteFile(std::string_view relative, std::string_view bytes) const {
  fs::path path = HostPath(relative);
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void TempDrive::WriteSparseFile(std::string_view relative, std::int64_t size,
                                std::initializer_list<Piece> pieces) const {
  WriteFile(relative, "");
  fs::resize_file(HostPath(relative), static_cast<std::uintmax_t>(size));
  // Opening for input as well as output keeps the resized file; output alone would truncate it to
  // nothing. Stretches no piece covers read as zeros.
  std::fstream out(HostPath(relative), std::ios::binary | std::ios::in | std::ios::out);
  for (const Piece& piece : pieces) {
    out.seekp(piece.at);
    out.write(piece.bytes.data(), static_cast<std::streamsize>(piece.bytes.size()));
  }
  if (!out) throw std::runtime_error("cannot write " + HostPath(relative));
}

std::string TempDrive::ReadFile(std::string_view relative) const {
  std::ifstream in(HostPath(relative), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + HostPath(relative));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool TempDrive::Exists(std::string_view relative) const {
  struct stat info;
  // lstat looks at the entry itself, so a dangling symbolic link counts as existing.
  return lstat(HostPath(relative).c_str(), &info) == 0;
}

void TempDrive::MakeDir(std::string_view relative) const {
  fs::create_directories(HostPath(relative));
}

// Each level adds 201 characters, so 25 levels add 5025, more than the 4096 Linux takes in one
// path. The returned path is therefore too long to open whole; deepest is the way in, and the
// caller must close it.
std::string TempDrive::MakeDeepDirectory(int& deepest) const {
  const std::string level(200, 'd');
  std::string path = root_;
  deepest = open(root_.c_str(), kDirectoryFlags);
  for (int i = 0; i < 25 && deepest >= 0; ++i) {
    mkdirat(deepest, level.c_str(), 0755);
    const int next = openat(deepest, level.c_str(), kDirectoryFlags);
    close(deepest);
    deepest = next;
    path += "/" + level;
  }
  if (deepest < 0) throw std::runtime_error("cannot make a deep directory below " + root_);
  return path;
}

int ShareReadsOf(FileLayer& files, const char* name, std::unique_ptr<SharedReads>& reads) {
  reads.reset();
  FileHandle handle;
  if (int status = files.Open(name, OpenMode::kReadOnly, handle); status != 0) return status;
  int status = files.ShareReads(handle, reads);
  // The handle is closed whether or not sharing worked, and a close failure is reported only if
  // nothing failed earlier. A nonzero status always leaves reads empty.
  if (const int closed = files.Close(handle); status == 0) status = closed;
  if (status != 0) reads.reset();
  return status;
}

}  // namespace vorn::test
