// The item handler: one item of the command text turned into run settings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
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

// A parameter of the command line: a piece of an argument, or an argument taken whole (a literal,
// or a name with blanks).
struct CommandParameter {
  std::string text;
  bool whole = false;  // one item as it stands: cut neither at blanks nor at "/", no host path
};

// An argument that begins with -" or -x" (x either case), ends with " and holds more than its
// two quotes: a search string as the shell passed it, control bytes, blanks and "/" included.
bool IsWholeLiteral(std::string_view argument);

// An argument that begins with /F" or /Fx" (F and x either case) and ends with ": a footer as the
// shell passed it.
bool IsWholeFooter(std::string_view argument);

// An argument that holds a blank or a tab and, taken whole, names a file of the kind its first
// byte asks for: the searched file (or block device); after "-" an infile; after "+" an outfile
// that exists or whose directory does. Gives the item's text, its Linux path taken; nothing for an
// argument that is split as before.
std::optional<std::string> WholeName(FileLayer& files, std::string_view argument);

// The arguments as the process received them made parameters: a whole literal and a whole name
// stay one, every other argument is split at blanks and control bytes.
std::vector<CommandParameter> SplitArguments(FileLayer& files,
                                             const std::vector<std::string>& arguments);

// Whether the items of the texts (parameters, or the typed line, with their Linux paths taken)
// ask for a list of hits: /L or /-L, the last one wins.
bool ListsHits(const std::vector<CommandParameter>& texts);

// The files the texts name as the searched file and as the infile, spelled as typed, as the items
// would take them (empty when none): known before any item is handled, so that nothing the run
// writes can reach one of them whichever item ends the run.
struct NamedFiles {
  ShortText nomefile;
  ShortText infile;
};
NamedFiles FilesNamedBy(const std::vector<CommandParameter>& texts);

// Reads every parameter in turn: a whole literal or name is the one item it is, every other runs
// the item loop with its Linux paths taken as paths. A command that lists its hits starts the
// console's listing first.
void ReadCommandParameters(CommandState& command, const std::vector<CommandParameter>& parameters);

// Makes text (a parameter, or the typed line) the raw and the command text; a text longer than a
// command text holds ends the run with FatalCode::kBadParameter.
void SetCommandText(CommandState& command, const std::string& text);

// SetCommandText, then the item loop on the text.
void TakeCommandText(CommandState& command, const std::string& text);

// Handles the item in commandText, which begins at place (1-based) in rawText. Returns, or ends
// the run through FatalError, or after the help screen for "/?". Only a whole literal holds a
// "/" after its first byte; only a whole literal or a whole name holds a blank.
void HandleItem(CommandState& command, std::size_t place);

// Replaces searchString, which names the infile, by the file's bytes.
void LoadInfile(CommandState& command);

// Positions and lengths the user types reach as far as files do; the hit cap (kLargestHitCap)
// stays 32-bit.
inline constexpr std::int64_t kLargestPosition = std::numeric_limits<std::int64_t>::max();

// The search string of a hexadecimal literal, from the text between its quotes: pairs of
// hexadecimal digits (either case) or "??" for the jolly byte, blanks and tabs around pairs,
// 1 to 255 bytes. False for anything else.
bool ReadHexLiteral(std::string_view digits, ShortText& bytes);

// The number of an option item ("/S10" -> 10): exactly the plain decimal form of 1..largest, or
// when grouped also the form the hit rows show ("/S4.295.125.526": a first group of 1 to 3 digits
// not beginning with 0, then groups of exactly 3).
bool ReadOptionNumber(const ShortText& item, std::int64_t largest, std::int64_t& number,
                      bool grouped = false);

}  // namespace vorn
