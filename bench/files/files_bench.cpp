// Read speed of the host file layer on a file in the page cache, in the patterns the program
// uses: windows of 2048 bytes overlapping by a pattern's length, walked forwards and backwards,
// one byte at a time (the pattern loader), and blocks of 4096 (the copy engine). A plain pread
// per window is the yardstick. Build (one line) and run:
//   g++ -std=c++20 -O2 -I src bench/files/files_bench.cpp src/platform/files.cpp
//   src/platform/files_names.cpp -o /tmp/files_bench && /tmp/files_bench [MiB]
// Count the system calls of one pattern with strace -c -f.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"

using namespace vorn;

namespace {

constexpr std::int64_t kWindow = 2048;
constexpr std::int64_t kOverlap = 15;  // a 16-byte pattern

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Report(const char* what, std::int64_t bytes, double seconds, std::uint64_t check) {
  std::printf("%-34s %8.2f GB/s  (%.3f s, check %llx)\n", what, bytes / seconds / 1e9, seconds,
              static_cast<unsigned long long>(check));
}

std::uint64_t Sum(const std::uint8_t* bytes, std::int64_t count) {
  std::uint64_t sum = 0;
  for (std::int64_t i = 0; i < count; i += 64) sum += bytes[i];
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t mib = argc > 1 ? std::atoll(argv[1]) : 512;
  const std::int64_t size = mib << 20;
  const char* base = getenv("TMPDIR");
  std::string directory = std::string(base && *base ? base : "/tmp") + "/vorn-bench-XXXXXX";
  if (mkdtemp(directory.data()) == nullptr) return 1;
  const std::string path = directory + "/DATA.BIN";
  {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    std::vector<std::uint8_t> block(1 << 20);
    std::uint32_t state = 12345;
    for (std::int64_t done = 0; done < size; done += static_cast<std::int64_t>(block.size())) {
      for (auto& byte : block)
        byte = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 24);
      if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) return 1;
    }
    close(fd);
  }
  HostFileLayer files(directory, directory);
  std::uint8_t window[kWindow];
  std::int64_t moved = 0;

  {  // yardstick: one pread per window
    int fd = open(path.c_str(), O_RDONLY);
    std::uint64_t check = 0;
    auto start = std::chrono::steady_clock::now();
    for (std::int64_t at = 0; at < size; at += kWindow - kOverlap) {
      ssize_t got = pread(fd, window, kWindow, at);
      check += Sum(window, got);
    }
    Report("pread per window, forwards", size, Seconds(start), check);
    close(fd);
  }
  FileHandle handle;
  if (files.Open("DATA.BIN", OpenMode::kReadOnly, handle) != 0) return 1;
  {
    std::uint64_t check = 0;
    auto start = std::chrono::steady_clock::now();
    for (std::int64_t at = 0; at < size; at += kWindow - kOverlap) {
      files.Seek(handle, at);
      files.Read(handle, window, kWindow, moved);
      check += Sum(window, moved);
    }
    Report("layer windows, forwards", size, Seconds(start), check);
  }
  {
    std::uint64_t check = 0;
    auto start = std::chrono::steady_clock::now();
    for (std::int64_t at = size - kWindow; at > -kWindow; at -= kWindow - kOverlap) {
      files.Seek(handle, at < 0 ? 0 : at);
      files.Read(handle, window, kWindow, moved);
      check += Sum(window, moved);
    }
    Report("layer windows, backwards", size, Seconds(start), check);
  }
  {
    std::uint64_t check = 0;
    std::uint8_t block[4096];
    auto start = std::chrono::steady_clock::now();
    files.Seek(handle, 0);
    do {
      files.Read(handle, block, sizeof block, moved);
      check += Sum(block, moved);
    } while (moved > 0);
    Report("layer blocks of 4096, forwards", size, Seconds(start), check);
  }
  {
    const std::int64_t bytes = size < (64 << 20) ? size : (64 << 20);
    std::uint64_t check = 0;
    std::uint8_t byte = 0;
    auto start = std::chrono::steady_clock::now();
    files.Seek(handle, 0);
    for (std::int64_t i = 0; i < bytes; ++i) {
      files.ReadByte(handle, byte);
      check += byte;
    }
    Report("layer single bytes", bytes, Seconds(start), check);
  }
  files.Close(handle);
  unlink(path.c_str());
  rmdir(directory.c_str());
  return 0;
}
