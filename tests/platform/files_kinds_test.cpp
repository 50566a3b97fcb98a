// Only regular files are files; the read-only attribute holds for every user; a hidden file is
// found like any other.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/files.h"
#include "support/temp_drive.h"

namespace vorn {
namespace {

using test::TempDrive;

mode_t ModeOf(const TempDrive& drive, const char* relative) {
  struct stat info;
  if (stat(drive.HostPath(relative).c_str(), &info) != 0) return 0;
  return info.st_mode;
}

void MakeSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
}

// A FIFO with no writer would block an ordinary open for reading, and one with no reader would
// take a write; a device would take both. None of them may be treated as a file.
TEST(FileKinds, OnlyRegularFilesAreFiles) {
  struct Case {
    const char* name;
    std::function<void(const TempDrive&)> make;
    mode_t type;
  };
  const Case cases[] = {
      {"DIR", [](const TempDrive& d) { d.MakeDir("DIR"); }, S_IFDIR},
      {"FIFO", [](const TempDrive& d) { ASSERT_EQ(mkfifo(d.HostPath("FIFO").c_str(), 0666), 0); },
       S_IFIFO},
      {"SOCK", [](const TempDrive& d) { MakeSocket(d.HostPath("SOCK")); }, S_IFSOCK},
      {"NULL",
       [](const TempDrive& d) { ASSERT_EQ(symlink("/dev/null", d.HostPath("NULL").c_str()), 0); },
       S_IFCHR},
      {"TODIR",
       [](const TempDrive& d) {
         d.MakeDir("REAL");
         ASSERT_EQ(symlink("REAL", d.HostPath("TODIR").c_str()), 0);
       },
       S_IFDIR},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    c.make(drive);
    ASSERT_EQ(ModeOf(drive, c.name) & S_IFMT, c.type) << c.name;
    FileLayer& files = drive.Files();
    FoundEntry entry;
    FileHandle handle;
    EXPECT_EQ(files.FindFirst(c.name, entry), ENOENT) << c.name;
    const int refused = c.type == S_IFDIR ? EISDIR : EPERM;
    // A search reads a block device too, never any of these.
    std::int64_t size = -7;
    EXPECT_EQ(files.SearchableSize(c.name, size), refused) << c.name;
    EXPECT_EQ(size, -7) << c.name;
    EXPECT_EQ(files.Open(c.name, OpenMode::kReadOnly, handle), refused) << c.name;
    EXPECT_FALSE(handle.valid()) << c.name;
    EXPECT_EQ(files.Open(c.name, OpenMode::kReadWrite, handle), refused) << c.name;
    EXPECT_EQ(files.OpenOrCreate(c.name, handle), refused) << c.name;
    EXPECT_FALSE(handle.valid()) << c.name;
    EXPECT_EQ(ModeOf(drive, c.name) & S_IFMT, c.type) << c.name << " must be left as it was";
  }
}

TEST(FileKinds, SearchableSizeOfARegularFile) {
  TempDrive drive;
  drive.WriteSparseFile("BIG.IMG", 5'000'000'000, {{4'999'999'999, "x"}});
  std::int64_t size = -1;
  EXPECT_EQ(drive.Files().SearchableSize("BIG.IMG", size), 0);
  EXPECT_EQ(size, 5'000'000'000);
  EXPECT_EQ(drive.Files().SearchableSize("NONE.IMG", size), ENOENT);
}

TEST(FileKinds, SymbolicLinkToAFileIsThatFile) {
  TempDrive drive;
  drive.WriteFile("REAL.BIN", "0123456789");
  ASSERT_EQ(symlink("REAL.BIN", drive.HostPath("ALIAS.BIN").c_str()), 0);
  FileLayer& files = drive.Files();
  FoundEntry entry;
  ASSERT_EQ(files.FindFirst("ALIAS.BIN", entry), 0);
  EXPECT_EQ(entry.size, 10);
  FileHandle handle;
  ASSERT_EQ(files.Open("ALIAS.BIN", OpenMode::kReadWrite, handle), 0);
  std::uint8_t byte = 0;
  EXPECT_EQ(files.ReadByte(handle, byte), 0);
  EXPECT_EQ(byte, '0');
  EXPECT_EQ(files.Close(handle), 0);
}

// The tests run as root here, which passes every permission check of the host: the layer must
// refuse by the bit itself.
TEST(FileKinds, ReadOnlyFileRefusesWritingForEveryUser) {
  TempDrive drive;
  drive.WriteFile("RO.BIN", "keep me");
  ASSERT_EQ(chmod(drive.HostPath("RO.BIN").c_str(), 0444), 0);
  FileLayer& files = drive.Files();
  FileHandle handle;
  EXPECT_EQ(files.Open("RO.BIN", OpenMode::kReadWrite, handle), EACCES);
  EXPECT_FALSE(handle.valid());
  EXPECT_EQ(files.OpenOrCreate("RO.BIN", handle), EACCES);
  EXPECT_EQ(drive.ReadFile("RO.BIN"), "keep me");

  ASSERT_EQ(files.Open("RO.BIN", OpenMode::kReadOnly, handle), 0);
  std::int64_t moved = -1;
  EXPECT_NE(files.Write(handle, "x", 1, moved), 0);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(files.Close(handle), 0);
  EXPECT_EQ(drive.ReadFile("RO.BIN"), "keep me");

  // Group or others may write; the owner's bit alone decides.
  ASSERT_EQ(chmod(drive.HostPath("RO.BIN").c_str(), 0466), 0);
  EXPECT_EQ(files.Open("RO.BIN", OpenMode::kReadWrite, handle), EACCES);
  ASSERT_EQ(chmod(drive.HostPath("RO.BIN").c_str(), 0200), 0);
  ASSERT_EQ(files.Open("RO.BIN", OpenMode::kReadWrite, handle), 0);
  EXPECT_EQ(files.Close(handle), 0);
}

// A name that begins with a dot is found like any other.
TEST(FileKinds, HiddenFilesAreFound) {
  TempDrive drive;
  drive.WriteFile(".secret", "12");
  drive.WriteFile("Dir/.Inner.Bin", "123");
  FileLayer& files = drive.Files();
  FoundEntry entry;
  ASSERT_EQ(files.FindFirst(".SECRET", entry), 0);
  EXPECT_EQ(entry.name, ".secret");
  EXPECT_EQ(entry.size, 2);
  ASSERT_EQ(files.FindFirst("DIR\\.INNER.BIN", entry), 0);
  EXPECT_EQ(entry.name, ".Inner.Bin");
  EXPECT_EQ(entry.size, 3);
}

}  // namespace
}  // namespace vorn
