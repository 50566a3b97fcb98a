#include "support/temp_drive.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vorn::test {

namespace fs = std::filesystem;

TempDrive::TempDrive() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/vorn-drive-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = fs::canonical(pattern).string();
  files_ = std::make_unique<HostFileLayer>(root_, root_);
}

TempDrive::~TempDrive() {
  files_.reset();
  std::error_code ec;
  // Read-only entries left by a test must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(root_, ec);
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
  return lstat(HostPath(relative).c_str(), &info) == 0;
}

void TempDrive::MakeDir(std::string_view relative) const {
  fs::create_directories(HostPath(relative));
}

}  // namespace vorn::test
