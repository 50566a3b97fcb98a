// The keys as every key source delivers them and the engines read them, and the one poll for
// Esc while work goes on.
#pragma once

#include <cstdint>

#include "console/console.h"

namespace vorn {

inline constexpr std::uint8_t kEscKey = 27;
inline constexpr std::uint8_t kEnterKey = 13;
inline constexpr std::uint8_t kBackspaceKey = 8;
inline constexpr std::uint8_t kDeleteByte = 127;  // what most terminals send for Backspace
// An extended key (a function key, an arrow, Alt with a key) is this byte, then its code.
inline constexpr std::uint8_t kExtendedKeyPrefix = 0;

// Reads one key; of an extended key both halves, giving kExtendedKeyPrefix.
inline std::uint8_t TakeKey(Console& console) {
  const std::uint8_t key = console.ReadKey();
  if (key == kExtendedKeyPrefix) console.ReadKey();
  return key;
}

// Takes one waiting key: Esc is answered by report, which ends the run; any other key, and any
// extended key, is dropped.
template <typename Report>
void PollEsc(Console& console, Report report) {
  if (TakeKey(console) == kEscKey) report();
}

}  // namespace vorn
