// Every place where the run-time error stop can end a run, in one list. The stop shows a place as
// "XXXX:YYYY": the high group names the room, the low group numbers the place within it. Users
// and tests quote them, so a place keeps its number; a new one takes the next free number of its
// room.
#pragma once

#include <cstdint>

namespace vorn {

enum class ErrorPlace : std::uint32_t {
  // 0001: the front end
  kCommandMemory = 0x00010001,     // memory while the command line and its items are read
  kSettingsMemory = 0x00010002,    // memory while the settings are checked and echoed
  kIdentifySearched = 0x00010003,  // telling whether the outfile is the searched file
  kIdentifyInfile = 0x00010004,    // telling whether the outfile is the infile
  kOutfileLookUp = 0x00010005,     // telling whether the outfile exists
  kStreamGuard = 0x00010006,       // telling whether a standard stream is a file the run reads
  // 0002: the search
  kCloseSearchFile = 0x00020101,  // closing the searched file after the last window
  kSearchMemory = 0x00020102,     // memory while the search runs (its hits' copies aside)
  // 0003: the copy engine (2xxx: the forward copy)
  kCopyMemory = 0x00030001,          // memory while a hit is copied
  kCopySourceSeek = 0x00032004,      // positioning the source at the first byte
  kCopyAppendPosition = 0x00032005,  // where the appended bytes begin
  // 0x0003200C and 0x0003200D were the cut after the last block, which copies no longer make
  // (they write the range's bytes alone); the numbers stay theirs.
  // 0005: the console
  kConsoleWrite = 0x0005011A,  // a write to standard output
  // 0006: the file layer
  kSizeByName = 0x00060001,  // the size of a file found by its name
  // 0F00: the program entry
  kWorkingDirectory = 0x0F000001,     // the working directory cannot be learned
  kStandardDescriptors = 0x0F000002,  // a closed descriptor 0, 1 or 2 cannot be opened on /dev/null
  kHoldDirectories = 0x0F000003,      // the root and the working directory cannot be held open
  kEntryMemory = 0x0F000004,          // memory before the run starts or after it ended
};

}  // namespace vorn
