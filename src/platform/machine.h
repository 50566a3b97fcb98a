// What the machine offers a search that scans on threads of its own: the cores the process may
// run on, and threads that take no signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace vorn {

// The cores of the process's affinity mask (what `taskset` leaves it), at least 1.
int UsableCores();

// The core the calling thread runs on now, or -1 when the system does not tell.
int CurrentCore();

// When the calling thread runs on core, it moves to another core of its affinity mask at once and
// may then run anywhere in the mask again: a thread started while its creator keeps working
// otherwise shares the creator's core for milliseconds before the scheduler spreads them.
void MoveOffCore(int core);

// Starts work on a thread of its own that takes no asynchronous signal: the main thread, whose
// console handles them, receives them all. Every thread of the program starts here. False when
// the system gives no thread (a task limit, pthread_create refused): nothing is started, the
// caller's signal mask is as it was, and the caller does the work on the threads it has.
[[nodiscard]] bool StartThread(std::thread& thread, std::function<void()> work);

// Memory for reads that pass the page cache by, on pages as large as the system gives: the device
// takes a read into physically contiguous memory in a few large requests (into pages of 4 KiB a
// direct read of 2 MiB went as requests of 1 MiB, at a quarter of the speed).
struct LargeRelease {
  void operator()(std::uint8_t* bytes) const;
};
using LargeBytes = std::unique_ptr<std::uint8_t[], LargeRelease>;
// bytes rounded up to the large page; none when the memory is not there.
LargeBytes LargePageBuffer(std::size_t bytes);

}  // namespace vorn
