#include "console/console_internal.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "console/keys.h"
#include "console/terminal_session.h"
#include "platform/process.h"

namespace vorn {

std::int64_t CoarseMillis() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void FdSink::Write(std::string_view bytes) {
  // A file the run only reads; or a stream held until the typed command line is known.
  if (StreamKeptOff(fd_) || HoldWrite(fd_, bytes)) return;
  while (!broken_ && !bytes.empty()) {
    ssize_t done = ::write(fd_, bytes.data(), bytes.size());
    if (done > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(done));
      continue;
    }
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone left the descriptor non-blocking: wait until it takes more.
      pollfd ready{fd_, POLLOUT, 0};
      ::poll(&ready, 1, -1);
      continue;
    }
    int error = done < 0 ? errno : EIO;  // a write of nothing is a failure too
    broken_ = true;
    if (error == EPIPE) {
      // The reader went away: the run ends quietly, as every tool in a pipeline does.
      EndTerminalSession();
      EndBySignal(SIGPIPE);
    }
    RuntimeErrorStop(error, ErrorPlace::kConsoleWrite);
  }
}

void PacedOutput::Append(std::string_view bytes) {
  if (!sink_.Buffered()) {
    sink_.Write(bytes);
    return;
  }
  if (held_.empty()) heldSince_ = clock_();
  held_.append(bytes);
  if (held_.size() >= kMaxHeld) Flush();
}

void PacedOutput::Tick() {
  if (!held_.empty() && clock_() - heldSince_ >= kMaxDelayMs) Flush();
}

void PacedOutput::Flush() {
  if (held_.empty()) return;
  std::string out;
  out.swap(held_);  // emptied first: a failing write must not leave it to be written again
  sink_.Write(out);
}

int SearchPercent(std::int64_t done, std::int64_t total) {
  if (total <= 0 || done >= total) return 100;
  if (done <= 0) return 0;
  // In 128 bits: a hundredfold of any 64-bit position fits, so the rounding is exact.
  __extension__ using Wide = unsigned __int128;
  return static_cast<int>(static_cast<Wide>(done) * 100 / static_cast<Wide>(total));
}

bool ProgressPacer::Due(std::int64_t nowMs, int percent) {
  if (changed_) {
    changed_ = false;
    quietSince_ = nowMs;
    shownPercent_ = -1;
    return false;
  }
  if (nowMs - quietSince_ < kQuietMs) return false;
  if (shownPercent_ >= 0 && (percent == shownPercent_ || nowMs - drawnAt_ < kRedrawMs)) {
    return false;
  }
  shownPercent_ = percent;
  drawnAt_ = nowMs;
  return true;
}

int ApplyLineKey(ShortText& line, std::uint8_t key) {
  if (key == kBackspaceKey || key == kDeleteByte) {
    if (line.empty()) return -1;
    line.Assign(line.view().substr(0, line.size() - 1));
    return kBackspaceKey;
  }
  if (key < 32) return -1;
  if (line.size() >= kLineCapacity) return -1;
  line.Append(static_cast<char>(key));
  return key;
}

}  // namespace vorn
