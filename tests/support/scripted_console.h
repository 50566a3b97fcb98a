// The console tests drive: the stream renderer writing into a transcript, keys from a script.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"

namespace vorn {

// Keys for a test run. `keys` are answered to waits (read one key, read a line) in order and are
// never reported as waiting; when they run out, a read gives 27 (as at the end of a pipe) and a
// line read gives what it has. Each typeAhead key becomes waiting at the afterPolls-th call of
// KeyWaiting (counting from 1) and is then delivered before `keys`.
struct KeyScript {
  std::string keys;
  struct Typed {
    long afterPolls;
    std::uint8_t key;
  };
  std::vector<Typed> typeAhead;
};

// A console for tests: the stream renderer writing into transcript (exactly the bytes a pipe
// would receive) and keys from the script.
// A run that lists its hits writes its list into transcript too, and its rows from then on.
std::unique_ptr<Console> MakeScriptedConsole(KeyScript script, std::string& transcript);

// The same, with what a run that lists its hits writes to standard error apart: its rows from
// the listing's start on go to errors, the list to transcript.
std::unique_ptr<Console> MakeScriptedConsole(KeyScript script, std::string& transcript,
                                             std::string& errors);

}  // namespace vorn
