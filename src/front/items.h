// The item handler: one item of the command text turned into run settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "run/run_settings.h"
#include "util/short_text.h"

namespace vorn {

class Console;
class FileLayer;

// What the handler works on while the command text is read.
struct CommandState {
  Console& console;
  FileLayer& files;
  RunSettings& settings;
  ShortText rawText;      // the current parameter, or the typed line, as typed
  ShortText commandText;  // while an item is handled: that item, upper-cased
};

// Cuts commandText into items at blanks and "/" and hands each to HandleItem with the place
// where it stands in rawText (upper-casing keeps every byte where it was).
void RunItemLoop(CommandState& command);

// Runs the item loop on every parameter in turn, each with its Linux paths taken as paths.
void ReadCommandParameters(CommandState& command, const std::vector<std::string>& parameters);

// Makes text (a parameter, or the typed line) the raw and the command text and runs the item
// loop on it; a text longer than a command text holds ends the run with FatalCode::kBadParameter.
void TakeCommandText(CommandState& command, const std::string& text);

// Handles the item in commandText, which begins at place (1-based) in rawText. Returns, or ends
// the run through FatalError, or after the help screen for "/?".
void HandleItem(CommandState& command, std::size_t place);

// Replaces searchString, which names the infile, by the file's bytes.
void LoadInfile(CommandState& command);

// Positions and lengths the user types reach as far as files do; the hit cap (kLargestHitCap)
// stays 32-bit.
inline constexpr std::int64_t kLargestPosition = std::numeric_limits<std::int64_t>::max();

// The number of an option item ("/S10" -> 10): exactly the plain decimal form of 1..largest.
bool ReadOptionNumber(const ShortText& item, std::int64_t largest, std::int64_t& number);

}  // namespace vorn
