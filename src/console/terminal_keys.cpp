#include "console/terminal_keys.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "console/console_internal.h"
#include "console/keys.h"
#include "console/terminal_session.h"

namespace vorn {
namespace {
constexpr std::size_t kReadChunk = 256;

// The terminal is the program's while it waits, and given back after it, whatever way it ends.
class KeyWait {
 public:
  KeyWait() { BeginKeyWait(); }
  ~KeyWait() { EndKeyWait(); }
  KeyWait(const KeyWait&) = delete;
  KeyWait& operator=(const KeyWait&) = delete;
};

}  // namespace

TerminalKeys::~TerminalKeys() {
  EndTerminalSession();
}

bool TerminalKeys::Receive(int timeoutMs, std::size_t limit) {
  if (ended_) return false;
  int n = 0;
  if (timeoutMs == 0) {
    pollfd ready{fd_, POLLIN, 0};
    n = ::poll(&ready, 1, 0);
  } else {
    // A resumption is noticed before the wait only where the wait hook repaints after it.
    n = WaitForTerminalInput(fd_, timeoutMs, waitHook_ != nullptr);
  }
  if (n <= 0) return false;  // nothing came, or a signal came first
  unsigned char bytes[256];
  ssize_t got = ::read(fd_, bytes, std::min(limit, sizeof bytes));
  if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  if (got <= 0) {
    ended_ = true;  // the terminal hung up
    decoder_.Expire(0, true, queue_);
    return false;
  }
  std::int64_t now = clock_();
  for (ssize_t i = 0; i < got; ++i) decoder_.Feed(bytes[i], now, queue_);
  return true;
}

bool TerminalKeys::KeyWaiting() {
  if (!queue_.Empty()) return true;
  if (!looksBetweenWaits_) {
    // An Esc typed during the last wait is still Esc once its time is out.
    if (decoder_.Undecided()) decoder_.Expire(clock_(), false, queue_);
    return !queue_.Empty();
  }
  ++callsSinceClock_;
  if (skip_ > 0) {
    --skip_;
    return false;
  }
  std::int64_t now = clock_();
  std::int64_t elapsed = now - lastClock_;
  if (elapsed <= 0) {
    skipRun_ = std::min(skipRun_ * 2 + 1, kMaxSkip);
  } else {
    skipRun_ = static_cast<long>(std::min<std::int64_t>(callsSinceClock_ / elapsed / 2, kMaxSkip));
  }
  lastClock_ = now;
  skip_ = skipRun_;
  callsSinceClock_ = 0;
  if (now - lastLook_ < kLookIntervalMs) return false;
  lastLook_ = now;
  if (!Receive(0, kReadChunk)) decoder_.Expire(now, false, queue_);
  return !queue_.Empty();
}

int TerminalKeys::Next(bool forLine) {
  while (queue_.Empty()) {
    if (ended_) return -1;
    int timeout = -1;
    if (decoder_.Undecided()) {
      std::int64_t left = decoder_.EscDeadline() - clock_();
      timeout = static_cast<int>(std::clamp<std::int64_t>(left, 0, KeyDecoder::kLoneEscMs)) + 1;
    }
    std::size_t room = KeyQueue::kCapacity - queue_.Size();
    if (Receive(timeout, forLine ? std::max<std::size_t>(room / 2, 1) : kReadChunk)) continue;
    // A signal may have cut the wait short (a resumption): the screen is put right first.
    if (waitHook_ != nullptr) waitHook_(waitHookContext_);
    if (timeout >= 0 && decoder_.Undecided()) {
      // Waited out the lone ESC's time (or a signal cut the wait short: check the clock).
      decoder_.Expire(clock_(), false, queue_);
    }
  }
  return queue_.Pop();
}

void TerminalKeys::WaitComing() {
  BeginKeyWait();  // the wait's own BeginKeyWait finds it taken; its end gives it back
}

std::uint8_t TerminalKeys::ReadKey() {
  KeyWait wait;
  int key = Next(false);
  return key < 0 ? kEscKey : static_cast<std::uint8_t>(key);
}

ShortText TerminalKeys::ReadLine(void (*echo)(void*, std::uint8_t), void* context) {
  KeyWait wait;
  ShortText line;
  for (int key = Next(true); key >= 0 && key != kEnterKey; key = Next(true)) {
    if (key == kExtendedKeyPrefix) {  // an extended key has no place in a line
      Next(true);
      continue;
    }
    int shown = ApplyLineKey(line, static_cast<std::uint8_t>(key));
    if (shown >= 0) echo(context, static_cast<std::uint8_t>(shown));
  }
  return line;
}

}  // namespace vorn
