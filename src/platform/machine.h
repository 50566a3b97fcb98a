// What the machine offers a search that scans on threads of its own: the cores the process may
// run on, and threads that take no signal.
#pragma once

#include <signal.h>

namespace vorn {

// The cores of the process's affinity mask (what `taskset` leaves it), at least 1.
int UsableCores();

// The core the calling thread runs on now, or -1 when the system does not tell.
int CurrentCore();

// When the calling thread runs on core, it moves to another core of its affinity mask at once and
// may then run anywhere in the mask again: a thread started while its creator keeps working
// otherwise shares the creator's core for milliseconds before the scheduler spreads them.
void MoveOffCore(int core);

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
