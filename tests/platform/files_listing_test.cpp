// The folded names held for the directory last read give the answer a fresh read gives, whatever
// changes on the host between two look-ups.
#include "platform/files_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/temp_drive.h"

namespace vorn {
namespace {

using files_detail::FoldedListing;
using test::TempDrive;

std::string Folded(FoldedListing& listing, int directory, const char* component) {
  std::string best;
  EXPECT_EQ(files_detail::FindFolded(listing, directory, "DIR", component, best), 0) << component;
  return best;
}

// The reads in a row after which a directory of a few entries is held under a watch.
constexpr int kReadsBeforeWatching =
    static_cast<int>(files_detail::kWatchFromCost / files_detail::kReadCharge) + 1;

// A listing of drive's DIR that is held under a watch, as after a run of new names there.
void Watch(FoldedListing& listing, int directory) {
  for (int i = 0; i < kReadsBeforeWatching; ++i) {
    ASSERT_LT(listing.watch, 0) << "watched after " << i << " reads of a small directory";
    EXPECT_EQ(Folded(listing, directory, "NOT-THERE"), "");
  }
  ASSERT_GE(listing.watch, 0) << "the directory is read at every look-up";
}

TEST(FoldedListing, ChangesOnTheHostBetweenTwoLookUpsAreSeen) {
  struct Case {
    const char* label;
    std::vector<const char*> entries;
    const char* component;
    const char* before;
    std::function<void(const TempDrive&)> change;
    const char* after;
  };
  auto rename = [](const char* from, const char* to) {
    return [=](const TempDrive& drive) {
      ASSERT_EQ(::rename(drive.HostPath(from).c_str(), drive.HostPath(to).c_str()), 0);
    };
  };
  auto remove = [](const char* name) {
    return [=](const TempDrive& drive) { ASSERT_EQ(unlink(drive.HostPath(name).c_str()), 0); };
  };
  auto add = [](const char* name) {
    return [=](const TempDrive& drive) { drive.WriteFile(name, "x"); };
  };
  const Case cases[] = {
      {"added under a folded spelling", {}, "REPORT.TXT", "", add("DIR/report.txt"), "report.txt"},
      {"added first in byte order",
       {"report.txt"},
       "REPORT.TXT",
       "report.txt",
       add("DIR/Report.txt"),
       "Report.txt"},
      {"added later in byte order",
       {"Report.txt"},
       "REPORT.TXT",
       "Report.txt",
       add("DIR/report.txt"),
       "Report.txt"},
      {"first spelling removed",
       {"Report.txt", "report.txt"},
       "REPORT.TXT",
       "Report.txt",
       remove("DIR/Report.txt"),
       "report.txt"},
      {"only spelling removed",
       {"report.txt"},
       "REPORT.TXT",
       "report.txt",
       remove("DIR/report.txt"),
       ""},
      {"renamed away",
       {"report.txt"},
       "REPORT.TXT",
       "report.txt",
       rename("DIR/report.txt", "DIR/other.txt"),
       ""},
      {"renamed in",
       {"other.txt"},
       "REPORT.TXT",
       "",
       rename("DIR/other.txt", "DIR/rEPORT.TXT"),
       "rEPORT.TXT"},
      {"renamed out of the directory",
       {"report.txt"},
       "REPORT.TXT",
       "report.txt",
       rename("DIR/report.txt", "report.txt"),
       ""},
      {"directory replaced",
       {"report.txt"},
       "REPORT.TXT",
       "report.txt",
       [](const TempDrive& drive) {
         ASSERT_EQ(::rename(drive.HostPath("DIR").c_str(), drive.HostPath("OLD").c_str()), 0);
         drive.WriteFile("DIR/Report.TXT", "x");
       },
       "Report.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDrive drive;
    drive.MakeDir("DIR");
    for (const char* entry : c.entries) drive.WriteFile(std::string("DIR/") + entry, "x");
    const int root = open(drive.Root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root, 0);
    FoldedListing listing;
    Watch(listing, root);
    EXPECT_EQ(Folded(listing, root, c.component), c.before);
    c.change(drive);
    EXPECT_EQ(Folded(listing, root, c.component), c.after);
    EXPECT_EQ(Folded(listing, root, c.component), c.after) << "asked once more";
    close(root);
  }
}

TEST(FoldedListing, ANewNameIsFollowedWithoutReadingTheDirectoryAgain) {
  TempDrive drive;
  drive.MakeDir("DIR");
  const int root = open(drive.Root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  FoldedListing listing;
  Watch(listing, root);
  const int watch = listing.watch;
  drive.WriteFile("DIR/hit_1.bin", "x");
  drive.WriteFile("DIR/sub/deeper.bin", "x");  // a directory made inside, and a file in it
  EXPECT_EQ(Folded(listing, root, "HIT_1.BIN"), "hit_1.bin");
  EXPECT_EQ(Folded(listing, root, "SUB"), "sub");
  // The names inside the new directory are not this directory's.
  EXPECT_EQ(Folded(listing, root, "DEEPER.BIN"), "");
  EXPECT_EQ(listing.watch, watch) << "a change it can follow made the listing read again";
  close(root);
}

// A run held to a few descriptors spends none on a watch, and every look-up reads the directory.
TEST(FoldedListing, UnderATightDescriptorLimitEveryLookUpReads) {
  TempDrive drive;
  drive.MakeDir("DIR");
  const int root = open(drive.Root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  struct rlimit kept {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &kept), 0);
  struct rlimit tight = kept;
  tight.rlim_cur = files_detail::kFewestDescriptorsForWatching - 1;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  FoldedListing listing;
  for (int i = 0; i < kReadsBeforeWatching + 2; ++i) {
    EXPECT_EQ(Folded(listing, root, "HIT.BIN"), "");
  }
  EXPECT_LT(listing.watch, 0);
  EXPECT_LT(listing.watcher.get(), 0);
  drive.WriteFile("DIR/Hit.bin", "x");
  EXPECT_EQ(Folded(listing, root, "HIT.BIN"), "Hit.bin");
  EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &kept), 0);
  close(root);
}

// Through the whole layer: the files it makes itself are found by any spelling, and so is one
// another program makes meanwhile, however many it made before.
TEST(FoldedListing, TheLayerFindsItsOwnNewFilesAndAnotherProgramsOnes) {
  TempDrive drive;
  drive.MakeDir("carve");
  FileLayer& files = drive.Files();
  files.NoteTypedName("carve\\hit.bin");
  // Enough of them that the directory is held under a watch before the last ones.
  const int made = kReadsBeforeWatching + 50;
  for (int i = 1; i <= made; ++i) {
    const std::string name = "CARVE\\HIT_" + std::to_string(i) + ".BIN";
    FileHandle handle;
    ASSERT_EQ(files.OpenOrCreate(ShortText(name), handle), 0) << name;
    std::int64_t moved = 0;
    ASSERT_EQ(files.Write(handle, name.data(), static_cast<std::int64_t>(name.size()), moved), 0);
    ASSERT_EQ(files.Close(handle), 0);
  }
  FoundEntry entry;
  ASSERT_EQ(files.FindFirst("CARVE\\HIT_7.BIN", entry), 0);
  EXPECT_EQ(entry.size, static_cast<std::int64_t>(std::string("CARVE\\HIT_7.BIN").size()));
  const std::string next = "CARVE\\HIT_" + std::to_string(made + 1) + ".BIN";
  EXPECT_EQ(files.FindFirst(ShortText(next), entry), ENOENT);
  const std::string host = "carve/Hit_" + std::to_string(made + 1) + ".Bin";
  drive.WriteFile(host, "other program");
  ASSERT_EQ(files.FindFirst(ShortText(next), entry), 0);
  EXPECT_EQ(entry.name, host.substr(6));
  EXPECT_EQ(entry.size, 13);
  ASSERT_EQ(unlink(drive.HostPath(host).c_str()), 0);
  EXPECT_EQ(files.FindFirst(ShortText(next), entry), ENOENT);
}

}  // namespace
}  // namespace vorn
