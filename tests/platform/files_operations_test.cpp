// Inside one operation the layer may answer a repeated question from what it learned moments
// before: the answers must be the ones the host gives, every change the layer makes must show at
// once, and nothing learned in one operation may reach the next.
#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "support/temp_drive.h"

namespace vorn {
namespace {

using test::TempDrive;

// Everything the layer answers about a name, in one line.
std::string Answers(FileLayer& files, const ShortText& name) {
  std::string text;
  FoundEntry entry;
  int status = files.FindFirst(name, entry);
  text += "find " + std::to_string(status);
  if (status == 0) text += " " + entry.name.str() + " " + std::to_string(entry.size);
  FileIdentity identity;
  status = files.Identify(name, identity);
  text += "; identify " + std::to_string(status);
  if (status == 0) text += " " + std::to_string(identity.inode);
  FileHandle handle;
  text += "; open " + std::to_string(files.Open(name, OpenMode::kReadOnly, handle));
  if (handle.valid()) {
    std::int64_t size = -1;
    text += " size " + std::to_string(files.Size(handle, size)) + " " + std::to_string(size);
    text += " close " + std::to_string(files.Close(handle));
  }
  text += "; open for writing " + std::to_string(files.Open(name, OpenMode::kReadWrite, handle));
  if (handle.valid()) text += " close " + std::to_string(files.Close(handle));
  return text;
}

TEST(FileOperations, InsideAnOperationEveryAnswerIsTheHosts) {
  TempDrive drive;
  drive.WriteFile("Data.Bin", "12345");
  drive.WriteFile("RO.BIN", "ro");
  chmod(drive.HostPath("RO.BIN").c_str(), 0444);
  drive.WriteFile(".HIDDEN", "h");
  drive.WriteFile("Sub/Inner.Txt", "inner");
  ASSERT_EQ(symlink("Data.Bin", drive.HostPath("LINK.BIN").c_str()), 0);
  ASSERT_EQ(symlink("NOWHERE", drive.HostPath("DANGLING.BIN").c_str()), 0);
  ASSERT_EQ(symlink("Sub", drive.HostPath("TOSUB").c_str()), 0);
  const std::vector<ShortText> names = {
      "DATA.BIN",
      "data.bin",
      "C:\\DATA.BIN",
      "SUB\\..\\DATA.BIN",
      "RO.BIN",
      ".HIDDEN",
      "LINK.BIN",
      "DANGLING.BIN",
      "SUB",
      "SUB\\",
      "TOSUB",
      "TOSUB\\INNER.TXT",
      "Sub\\Inner.Txt\\",
      "MISSING.BIN",
      "NODIR\\X.BIN",
      "D:\\DATA.BIN",
      ".",
      "",
  };
  FileLayer& files = drive.Files();
  std::vector<std::string> outside;
  for (const ShortText& name : names) outside.push_back(Answers(files, name));
  // Where what lstat saw differs from what stat sees, or a trailing "\" asks for a directory.
  EXPECT_EQ(outside[6].substr(0, 17), "find 0 LINK.BIN 5");
  EXPECT_EQ(outside[7].substr(0, 7), "find 2;");
  EXPECT_EQ(outside[10].substr(0, 7), "find 2;");  // a directory is no file
  EXPECT_EQ(outside[12].substr(0, 8), "find 20;");
  {
    FileOperation operation(files);
    for (int round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(Answers(files, names[i]), outside[i]) << names[i].str() << " round " << round;
      }
    }
  }
}

TEST(FileOperations, EveryChangeTheLayerMakesShowsAtOnce) {
  TempDrive drive;
  drive.WriteFile("TYPED.BIN", "upper");
  drive.WriteFile("Typed.Bin", "as typed");
  FileLayer& files = drive.Files();
  FileOperation operation(files);

  // Created: found at once.
  FoundEntry entry;
  EXPECT_EQ(files.FindFirst("NEW.BIN", entry), ENOENT);
  FileHandle created;
  ASSERT_EQ(files.OpenOrCreate("NEW.BIN", created), 0);
  ASSERT_EQ(files.FindFirst("NEW.BIN", entry), 0);
  EXPECT_EQ(entry.name, "NEW.BIN");
  EXPECT_EQ(entry.size, 0);

  // Written through one handle: the size by name and through a handle opened before both grow.
  FileHandle reader;
  ASSERT_EQ(files.Open("NEW.BIN", OpenMode::kReadOnly, reader), 0);
  std::int64_t moved = 0;
  ASSERT_EQ(files.Write(created, "abcdef", 6, moved), 0);
  std::int64_t size = -1;
  ASSERT_EQ(files.Size(reader, size), 0);
  EXPECT_EQ(size, 6);
  ASSERT_EQ(files.FindFirst("NEW.BIN", entry), 0);
  EXPECT_EQ(entry.size, 6);

  // Cut back.
  ASSERT_EQ(files.Seek(created, 2), 0);
  ASSERT_EQ(files.Truncate(created), 0);
  ASSERT_EQ(files.FindFirst("NEW.BIN", entry), 0);
  EXPECT_EQ(entry.size, 2);
  EXPECT_EQ(files.Close(created), 0);
  EXPECT_EQ(files.Close(reader), 0);

  // Made read-only on the host: opening for writing is refused at once.
  ASSERT_EQ(chmod(drive.HostPath("NEW.BIN").c_str(), 0444), 0);
  FileHandle handle;
  EXPECT_EQ(files.Open("NEW.BIN", OpenMode::kReadWrite, handle), EACCES);

  // The typed spelling of a name decides which entry it finds.
  ASSERT_EQ(files.FindFirst("TYPED.BIN", entry), 0);
  EXPECT_EQ(entry.name, "TYPED.BIN");
  files.NoteTypedName("Typed.Bin");
  ASSERT_EQ(files.FindFirst("TYPED.BIN", entry), 0);
  EXPECT_EQ(entry.name, "Typed.Bin");

  // A directory made, then entered: relative names lead into it.
  EXPECT_EQ(files.ChangeDirectory("SUB"), ENOENT);
  ASSERT_EQ(files.MakeDirectory("SUB"), 0);
  ASSERT_EQ(files.ChangeDirectory("SUB"), 0);
  EXPECT_EQ(files.FindFirst("NEW.BIN", entry), ENOENT);
  ASSERT_EQ(files.FindFirst("..\\NEW.BIN", entry), 0);
  EXPECT_EQ(entry.name, "NEW.BIN");
}

// What other programs do to the drive between two operations.
TEST(FileOperations, NothingLearnedInOneOperationReachesTheNext) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> before;  // files, with their content
    void (*change)(const TempDrive&);
    std::string first, second;  // "find" answers for OUT.BIN before and after the change
  };
  const Case cases[] = {
      {"an exact spelling appears beside a folded one",
       {{"out.bin", "old"}},
       [](const TempDrive& d) { d.WriteFile("OUT.BIN", "newer"); },
       "out.bin 3",
       "OUT.BIN 5"},
      {"the file appears",
       {},
       [](const TempDrive& d) { d.WriteFile("Out.Bin", "x"); },
       "none",
       "Out.Bin 1"},
      {"the file goes",
       {{"OUT.BIN", "x"}},
       [](const TempDrive& d) { unlink(d.HostPath("OUT.BIN").c_str()); },
       "OUT.BIN 1",
       "none"},
      {"the file grows",
       {{"OUT.BIN", "x"}},
       [](const TempDrive& d) { d.WriteFile("OUT.BIN", "xyz"); },
       "OUT.BIN 1",
       "OUT.BIN 3"},
      {"the file becomes a directory",
       {{"OUT.BIN", "x"}},
       [](const TempDrive& d) {
         unlink(d.HostPath("OUT.BIN").c_str());
         d.MakeDir("OUT.BIN");
       },
       "OUT.BIN 1",
       "none"},
  };
  for (const Case& c : cases) {
    TempDrive drive;
    for (const auto& [name, content] : c.before) drive.WriteFile(name, content);
    FileLayer& files = drive.Files();
    auto find = [&files] {
      FoundEntry entry;
      if (files.FindFirst("OUT.BIN", entry) != 0) return std::string("none");
      return entry.name.str() + " " + std::to_string(entry.size);
    };
    FileHandle handle;
    {
      FileOperation operation(files);
      EXPECT_EQ(find(), c.first) << c.what;
      EXPECT_EQ(find(), c.first) << c.what;
      // Opens exactly when the file is there; the checks below skip an invalid handle.
      EXPECT_EQ(files.Open("OUT.BIN", OpenMode::kReadOnly, handle) == 0, c.first != "none")
          << c.what;
    }
    c.change(drive);
    {
      FileOperation operation(files);
      EXPECT_EQ(find(), c.second) << c.what;
      // A handle opened in the operation before tells its size as it is now.
      if (handle.valid() && c.second == "OUT.BIN 3") {
        std::int64_t size = -1;
        ASSERT_EQ(files.Size(handle, size), 0);
        EXPECT_EQ(size, 3) << c.what;
      }
    }
    if (handle.valid()) {
      EXPECT_EQ(files.Close(handle), 0) << c.what;
    }
  }
}

}  // namespace
}  // namespace vorn
