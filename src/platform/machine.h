// What the machine offers a search that scans on threads of its own: the cores the process may
// run on, whether the environment asks for the plain walk, and threads that take no signal.
#pragma once

#include <signal.h>

namespace vorn {

// The cores of the process's affinity mask (what `taskset` leaves it), at least 1.
int UsableCores();

// VORN_SCAN=plain in the environment: the search reads every window of its range in turn on one
// thread, the holes of a sparse file included, as a check on the faster walks and for a search
// that takes its time.
bool PlainScanAsked();

// While it lives, the calling thread takes no asynchronous signal, and neither does any thread it
// starts meanwhile: the main thread, whose console handles them, receives them all.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace vorn
