// Keys from a terminal in the working mode. Key waiting never blocks and looks at the terminal at
// most once per 10 ms, answering from the queue in between; on a terminal that is held only while
// a key is waited for, it never looks at the terminal (its keys may be a pager's).
#pragma once

#include "console/console.h"
#include "console/console_internal.h"
#include "console/key_decoder.h"

namespace vorn {

class TerminalKeys final : public KeySource {
 public:
  static constexpr std::int64_t kLookIntervalMs = 10;

  // clock: where the time of the looks and of a lone Esc comes from (a test's own clock).
  explicit TerminalKeys(int fd, bool looksBetweenWaits = true, Clock clock = CoarseMillis)
      : fd_(fd), looksBetweenWaits_(looksBetweenWaits), clock_(clock) {}
  ~TerminalKeys() override;
  bool KeyWaiting() override;
  void WaitComing() override;
  std::uint8_t ReadKey() override;
  ShortText ReadLine(void (*echo)(void*, std::uint8_t), void* context) override;
  void SetWaitHook(void (*hook)(void*), void* context) override {
    waitHook_ = hook;
    waitHookContext_ = context;
  }

 private:
  // Waits up to timeoutMs (-1: no limit) for bytes and decodes what came; false when nothing did.
  // At most `limit` bytes are taken from the terminal at a time.
  bool Receive(int timeoutMs, std::size_t limit);
  // The next key, waiting; -1 when the terminal is gone. While a line is read, bytes are taken
  // only as the queue has room: the line empties the queue as fast as keys come, so nothing
  // typed (or pasted) into it is lost.
  int Next(bool forLine);

  int fd_;
  bool looksBetweenWaits_;
  Clock clock_;
  KeyQueue queue_;
  KeyDecoder decoder_;
  std::int64_t lastLook_ = -kLookIntervalMs;
  // Even the cheap clock costs more than a poll between two bytes should: under dense polling
  // it is read about once per half millisecond, the calls in between answered from the queue.
  static constexpr long kMaxSkip = 1024;
  std::int64_t lastClock_ = -kLookIntervalMs;
  long skip_ = 0;
  long skipRun_ = 0;
  long callsSinceClock_ = 0;
  bool ended_ = false;
  void (*waitHook_)(void*) = nullptr;
  void* waitHookContext_ = nullptr;
};

}  // namespace vorn
