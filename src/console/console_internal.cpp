#include "console/console_internal.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "console/terminal_session.h"
#include "platform/process.h"

namespace vorn {

std::int64_t CoarseMillis() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void FdSink::Write(std::string_view bytes) {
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
    RuntimeErrorStop(error, kConsoleWritePlace);
  }
}

void PacedOutput::Append(std::string_view bytes) {
  if (!sink_.Buffered()) {
    sink_.Write(bytes);
    return;
  }
  if (held_.empty()) heldSince_ = CoarseMillis();
  held_.append(bytes);
  if (held_.size() >= kMaxHeld) Flush();
}

void PacedOutput::Tick() {
  if (!held_.empty() && CoarseMillis() - heldSince_ >= kMaxDelayMs) Flush();
}

void PacedOutput::Flush() {
  if (held_.empty()) return;
  std::string out;
  out.swap(held_);  // emptied first: a failing write must not leave it to be written again
  sink_.Write(out);
}

int ApplyLineKey(ShortText& line, std::uint8_t key) {
  if (key == 8 || key == 127) {
    if (line.empty()) return -1;
    line.Assign(line.view().substr(0, line.size() - 1));
    return 8;
  }
  if (key < 32) return -1;
  if (line.size() >= kLineCapacity) return -1;
  line.Append(static_cast<char>(key));
  return key;
}

}  // namespace vorn
