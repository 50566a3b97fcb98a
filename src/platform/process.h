// Process services: the parameters, ending the run, and the run-time error stop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error_places.h"

namespace vorn {

// Ending the process is one mechanism: every reporter throws this, and the program entry (or a
// test driving a whole run in-process) catches it, flushes the console, writes errorMessage to
// standard error when there is one, and turns exitCode into the exit code. Nothing between the
// reporter and the entry may catch it.
struct ProcessEnd {
  int exitCode = 0;
  std::string errorMessage;  // the run-time error stop's line, without the line end
  // Not 0: once the terminal is back, the process ends by this signal with its default action,
  // quietly; exitCode is then what a shell shows for it (128 + the signal).
  int endSignal = 0;
};

[[noreturn]] void EndProcess(int exitCode);

// The run ends quietly by the signal (SIGPIPE when the reader of standard output went away).
[[noreturn]] void EndBySignal(int signal);

// Once nothing is left to put back: the signal's default action ends the process. For the entry
// and for the signal handlers alike (it is async-signal-safe).
[[noreturn]] void RaiseEndSignal(int signal);

// Before anything else: each of the descriptors 0, 1 and 2 that is closed is opened on /dev/null,
// so that no file of the run can take its number (the echo written over an output file, a key
// read from the searched file). Returns 0, or the errno when one could not be opened.
int OpenClosedStandardDescriptors();

// A failed operation whose status the program does not test: "Runtime error N at XXXX:YYYY."
// on standard error after the console's pending output, exit code N (the errno). place is one
// of the list of places, shown as eight hexadecimal digits.
[[noreturn]] void RuntimeErrorStop(int errorNumber, ErrorPlace place);

// The end that RuntimeErrorStop throws, for a catch that turns another failure into it.
ProcessEnd RuntimeErrorEnd(int errorNumber, ErrorPlace place);

// A status that says the process ran short (descriptors, memory) rather than anything about the
// name or the file asked for: EMFILE, ENFILE, ENOMEM.
bool IsRunningShort(int status);

// RuntimeErrorStop when the status says the process ran short; otherwise returns.
void StopIfRunningShort(int status, ErrorPlace place);

// Where memory that cannot be had ends the run: while one lives, a std::bad_alloc on this thread
// is reported (by the entry, which catches it) as the run-time error stop with ENOMEM at place.
// Nested, the innermost names the place; each gives back the one before it when it goes.
class AllocationPlace {
 public:
  explicit AllocationPlace(ErrorPlace place);
  ~AllocationPlace();
  AllocationPlace(const AllocationPlace&) = delete;
  AllocationPlace& operator=(const AllocationPlace&) = delete;
  // The innermost place alive on this thread; otherwise the program entry's own.
  static ErrorPlace Current();
  // The place that was current on this thread when an allocation last failed (the program
  // entry's own when none has): what a catch of the std::bad_alloc reports, after the unwinding.
  static ErrorPlace FailedAt();

 private:
  ErrorPlace previous_;
};

// Writes the run-time error stop's line to standard error, after a line break when the console
// left its row unfinished on the same terminal or file; nothing when standard error is kept off.
void WriteErrorMessage(const std::string& line, bool consoleMidRow);

// Standard output or standard error (fd 1 or 2) that must never be written: it is a file the run
// only reads. From the call on, for the rest of the process, every writer of the program leaves
// it alone.
void KeepStreamOff(int fd);
bool StreamKeptOff(int fd);

// Until ReleaseStreams, what the program writes to the standard stream fd is held in memory
// (HoldWrite), not written: a typed command line, which may name the file the stream is, is
// known only after the help and the prompt before it.
void HoldStream(int fd);
// True when fd is held: the bytes are kept for ReleaseStreams.
bool HoldWrite(int fd, std::string_view bytes);
// Writes out what each held stream not kept off holds (a stream kept off loses it), and holds no
// more. 0, or the errno of a write that failed.
int ReleaseStreams();
// A run that ends before its held streams are checked writes nothing to them: each still held is
// kept off from now on.
void KeepHeldStreamsOff();

// Whether the standard stream fd is the file of that device and inode.
bool StreamIsFile(int fd, std::uint64_t device, std::uint64_t inode);

// Whether the standard stream fd may be a file the run reads: a regular file or a block device
// (or what fstat cannot tell), not a terminal, a pipe, a socket or another character device.
bool StreamMayBeAFile(int fd);

// The command line as the program sees it: every argument after the program name split at
// blanks and control bytes (0x00 to 0x20), empty pieces dropped.
std::vector<std::string> SplitParameters(int argc, const char* const* argv);

// One argument split as SplitParameters splits each, its pieces appended to parameters.
void SplitArgument(std::string_view argument, std::vector<std::string>& parameters);

}  // namespace vorn
