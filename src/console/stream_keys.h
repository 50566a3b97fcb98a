// Keys from a pipe or a file: nothing is ever waiting, a read takes the next byte.
#pragma once

#include <cstddef>

#include "console/console.h"

namespace vorn {

class StreamKeys final : public KeySource {
 public:
  explicit StreamKeys(int fd) : fd_(fd) {}
  bool KeyWaiting() override { return false; }
  std::uint8_t ReadKey() override;
  ShortText ReadLine(void (*echo)(void*, std::uint8_t), void* context) override;

 private:
  int Next();  // the next byte, or -1 at the end of input

  int fd_;
  bool ended_ = false;
  char buffer_[4096];
  std::size_t have_ = 0;
  std::size_t used_ = 0;
};

}  // namespace vorn
