#include "console/stream_keys.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "console/console_internal.h"
#include "console/keys.h"

namespace vorn {

int StreamKeys::Next() {
  while (used_ == have_) {
    if (ended_) return -1;
    ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n > 0) {
      have_ = static_cast<std::size_t>(n);
      used_ = 0;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd_, POLLIN, 0};
      ::poll(&ready, 1, -1);
    } else {
      // The end of the input, or input that cannot be read (a closed descriptor): the same.
      ended_ = true;
    }
  }
  return static_cast<unsigned char>(buffer_[used_++]);
}

std::uint8_t StreamKeys::ReadKey() {
  int byte = Next();
  return byte < 0 ? kEscKey : static_cast<std::uint8_t>(byte);
}

ShortText StreamKeys::ReadLine(void (*echo)(void*, std::uint8_t), void* context) {
  ShortText line;
  for (int byte = Next(); byte >= 0 && byte != '\n'; byte = Next()) {
    ApplyLineKey(line, static_cast<std::uint8_t>(byte));  // a "\r" is a control byte: dropped
  }
  for (std::size_t i = 1; i <= line.size(); ++i) echo(context, line.At(i));
  return line;
}

}  // namespace vorn
