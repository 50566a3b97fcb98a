// Pieces shared by the console's renderers and key sources: the clock they pace themselves by,
// the output that goes to standard output (or to a test transcript), and line editing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/short_text.h"

namespace vorn {

// Milliseconds of a cheap monotonic clock (a few ms of resolution is plenty for pacing).
std::int64_t CoarseMillis();

// Where the renderers take the time from: CoarseMillis, or a test's own clock.
using Clock = std::int64_t (*)();

// Where rendered bytes end up.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void Write(std::string_view bytes) = 0;
  // True when bytes may be held back and written in batches.
  virtual bool Buffered() const = 0;
};

// Writes to a file descriptor, retrying partial writes and EINTR. A failure ends the run once, by
// SIGPIPE when the reader went away (EPIPE), else through the run-time error stop; from then on
// everything is discarded, so that the flush at the end of the run cannot fail a second time.
class FdSink final : public OutputSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void Write(std::string_view bytes) override;
  bool Buffered() const override { return true; }

 private:
  int fd_;
  bool broken_ = false;
};

class StringSink final : public OutputSink {
 public:
  explicit StringSink(std::string& target) : target_(target) {}
  void Write(std::string_view bytes) override { target_.append(bytes); }
  bool Buffered() const override { return false; }

 private:
  std::string& target_;
};

// Holds rendered bytes until they have waited 50 ms by the given clock, grown large, or a flush
// asks for them.
class PacedOutput {
 public:
  static constexpr std::int64_t kMaxDelayMs = 50;
  static constexpr std::size_t kMaxHeld = 16384;

  PacedOutput(OutputSink& sink, Clock clock) : sink_(sink), clock_(clock) {}
  void Append(std::string_view bytes);
  void Append(char byte) { Append(std::string_view(&byte, 1)); }
  bool Pending() const { return !held_.empty(); }
  std::int64_t HeldSince() const { return heldSince_; }  // meaningful while Pending()
  void Tick();
  void Flush();
  void Discard() { held_.clear(); }  // bytes meant for a screen that is no longer there

 private:
  OutputSink& sink_;
  Clock clock_;
  std::string held_;
  std::int64_t heldSince_ = 0;
};

// The whole percentage of a range searched: done of total bytes, rounded down, 0 to 100.
int SearchPercent(std::int64_t done, std::int64_t total);

// When a terminal shows a search's progress: once the console has stayed unchanged for kQuietMs
// while the search runs, then again whenever the percentage has changed and kRedrawMs have
// passed since the last drawing.
class ProgressPacer {
 public:
  static constexpr std::int64_t kQuietMs = 1000;
  static constexpr std::int64_t kRedrawMs = 250;
  // The console changed (or was written out, or repainted): anything shown is gone.
  void Changed() { changed_ = true; }
  // The search has come to percent at nowMs: true when it is to be drawn now.
  bool Due(std::int64_t nowMs, int percent);

 private:
  bool changed_ = true;
  std::int64_t quietSince_ = 0;
  std::int64_t drawnAt_ = 0;
  int shownPercent_ = -1;
};

// Read-a-line keeps at most this many characters.
inline constexpr std::size_t kLineCapacity = 126;

// Applies one typed byte (not Enter) to a line: returns the byte to echo, 8 when Backspace
// removed the last character, or -1 when the byte changes nothing (a control byte, a Backspace
// on an empty line, a character past the capacity).
int ApplyLineKey(ShortText& line, std::uint8_t key);

}  // namespace vorn
