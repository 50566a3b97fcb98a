#include "front/items.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "front/help.h"
#include "front/host_paths.h"
#include "front/stream_guard.h"
#include "platform/by_name.h"
#include "platform/files.h"
#include "platform/process.h"
#include "run/fatal.h"
#include "util/format.h"
#include "util/names.h"
#include "util/text.h"

namespace vorn {

namespace {

struct SwitchItem {
  std::string_view text;
  bool RunSettings::*flag;
  bool value;
};

constexpr SwitchItem kSwitches[] = {
    {"/J", &RunSettings::jolly, true},      {"/-J", &RunSettings::jolly, false},
    {"/A", &RunSettings::append, true},     {"/-A", &RunSettings::append, false},
    {"/P", &RunSettings::confirm, true},    {"/-P", &RunSettings::confirm, false},
    {"/I", &RunSettings::ignoreCase, true}, {"/-I", &RunSettings::ignoreCase, false},
    {"/R", &RunSettings::reverse, true},    {"/-R", &RunSettings::reverse, false},
    {"/L", &RunSettings::listHits, true},   {"/-L", &RunSettings::listHits, false},
    {"/O", &RunSettings::onePerHit, true},  {"/-O", &RunSettings::onePerHit, false},
};

// Hands every non-empty item of text to take, with the place (1-based) where it stands in text.
template <typename Take>
void ForEachItem(ShortText text, Take take) {
  // text is a copy and has to be: the callback of RunItemLoop overwrites the commandText it came
  // from. consumed counts the bytes of the heads already cut off, trimmed ones included.
  std::size_t consumed = 0;
  while (!text.empty()) {
    ShortText head;
    ShortText rest;
    SplitAtDelimiters(text, " /", head, rest);
    if (head.empty()) {  // never loop on a text that does not shrink
      head = text.Sub(1, 1);
      rest = text.Sub(2, text.size() - 1);
    }
    const ShortText item = TrimLeading(head);
    // With 4 bytes consumed and a head of two blanks and FOO, the item starts at 4 + (5 - 3) + 1 =
    // 7.
    const std::size_t place = consumed + (head.size() - item.size()) + 1;
    consumed += head.size();
    if (!item.empty()) take(item, place);
    text = rest;
  }
}

[[noreturn]] void Fail(CommandState& command, FatalCode code) {
  FatalError(command.console, command.settings, command.commandText, code);
}

std::int64_t OptionNumber(CommandState& command, std::int64_t largest, bool grouped = false) {
  std::int64_t number = 0;
  if (!ReadOptionNumber(command.commandText, largest, number, grouped))
    Fail(command, FatalCode::kBadOptionValue);
  return number;
}

// The item's bytes after its first one, as typed.
ShortText TypedRest(const CommandState& command, std::size_t place) {
  // Relies on upper-casing keeping each byte in its place: an item "-ABC" at place 5 is bytes 6 to
  // 8 of rawText.
  return command.rawText.Sub(place + 1, command.commandText.size() - 1);
}

int HexDigitValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// x"..." after the "-" (x either case): no name of a file holds a double quote.
bool IsHexLiteral(const ShortText& text) {
  // At least 3 bytes, so that the opening and the closing quote are two different bytes.
  return text.size() >= 3 && UpperCaseByte(text.At(1)) == 'X' && text.At(2) == '"' &&
         text.At(text.size()) == '"';
}

void TakeSearchString(CommandState& command, std::size_t place) {
  RunSettings& settings = command.settings;
  if (!settings.searchString.empty()) Fail(command, FatalCode::kRepeatedOption);
  settings.searchString = TypedRest(command, place);
  const ShortText& text = settings.searchString;
  // Tested before the quoted form: a lone quote is first and last byte at once, and size() - 2
  // below would fall under zero.
  if (text.empty() || text == "\"" || text == "\"\"" || IsDeviceName(text))
    Fail(command, FatalCode::kBadSearchString);
  if (IsHexLiteral(text)) {
    ShortText bytes;
    // x"41 42" has 8 bytes, so the 5 from the third on are read. They go to a separate text
    // because text refers to searchString itself.
    if (!ReadHexLiteral(text.view().substr(2, text.size() - 3), bytes))
      Fail(command, FatalCode::kBadSearchString);
    settings.searchString = bytes;
    return;
  }
  if (text.At(1) == '"' && text.At(text.size()) == '"') {
    settings.searchString = text.Sub(2, text.size() - 2);
    return;
  }
  // What is left is the name of an infile. searchString holds it just until LoadInfile puts the
  // file's bytes in its place.
  command.files.NoteTypedName(text.view());
  LoadInfile(command);
}

// The digits of a number written as the hit rows show it, "4.295.125.526": a first group of 1 to 3
// digits not beginning with 0, then groups of exactly 3, each after a ".". Empty for any other use
// of ".".
std::string UngroupedDigits(std::string_view text) {
  const std::size_t first = text.find('.');
  if (first == 0 || first > 3 || text.front() == '0') return {};
  std::string digits(text.substr(0, first));
  for (std::size_t at = first; at < text.size(); at += 4) {
    if (text[at] != '.' || text.size() - at < 4) return {};
    const std::string_view group = text.substr(at + 1, 3);
    if (group.find('.') != std::string_view::npos) return {};
    digits += group;
  }
  return digits;
}

// /F"..." or /Fx"...": what each copy runs through, in the two forms of a literal search string.
bool IsFooterItem(std::string_view item) {
  return item.starts_with("/F\"") || item.starts_with("/FX\"");
}

void TakeFooter(CommandState& command, std::size_t place) {
  RunSettings& settings = command.settings;
  if (!settings.footer.empty()) Fail(command, FatalCode::kRepeatedOption);
  // The bytes after "/F", as typed.
  const ShortText text = command.rawText.Sub(place + 2, command.commandText.size() - 2);
  ShortText bytes;
  if (IsHexLiteral(text)) {
    if (!ReadHexLiteral(text.view().substr(2, text.size() - 3), bytes))
      Fail(command, FatalCode::kBadSearchString);
  } else if (text.size() >= 3 && text.At(text.size()) == '"') {
    bytes = text.Sub(2, text.size() - 2);
  } else {
    Fail(command, FatalCode::kBadSearchString);
  }
  settings.footer = bytes;
}

}  // namespace

bool ReadHexLiteral(std::string_view digits, ShortText& bytes) {
  ShortText read;
  std::size_t count = 0;
  for (std::size_t i = 0; i < digits.size();) {
    if (digits[i] == ' ' || digits[i] == '\t') {
      ++i;
      continue;
    }
    if (i + 1 == digits.size()) return false;  // half a pair
    const char high = digits[i];
    const char low = digits[i + 1];
    int value = '?';  // "??": the jolly byte
    if (high != '?' || low != '?') {
      if (HexDigitValue(high) < 0 || HexDigitValue(low) < 0) return false;
      value = HexDigitValue(high) * 16 + HexDigitValue(low);
    }
    if (count == ShortText::kCapacity) return false;
    read.Append(static_cast<char>(value));
    ++count;
    i += 2;
  }
  if (count == 0) return false;
  bytes = read;
  return true;
}

bool ReadOptionNumber(const ShortText& item, std::int64_t largest, std::int64_t& number,
                      bool grouped) {
  std::string_view digits = item.view().substr(item.size() < 2 ? item.size() : 2);
  std::string ungrouped;
  if (grouped && digits.find('.') != std::string_view::npos) {
    ungrouped = UngroupedDigits(digits);
    digits = ungrouped;
  }
  if (digits.empty()) return false;
  std::int64_t value = 0;
  for (char digit : digits) {
    if (digit < '0' || digit > '9') return false;
    if (value > (largest - (digit - '0')) / 10) return false;
    value = value * 10 + (digit - '0');
  }
  if (value < 1) return false;
  // The canonical form alone is accepted: no leading zeros.
  if (FormatDecimal(value) != digits) return false;
  number = value;
  return true;
}

void HandleItem(CommandState& command, std::size_t place) {
  RunSettings& settings = command.settings;
  const ShortText& item = command.commandText;
  const std::string_view text = item.view();

  if (text == "/?") ShowHelp(command.console, true);
  for (const SwitchItem& option : kSwitches) {
    if (text == option.text) {
      settings.*option.flag = option.value;
      return;
    }
  }

  const std::string_view head = text.substr(0, 2);
  if (IsFooterItem(text)) {
    TakeFooter(command, place);
  } else if (head == "/S") {
    settings.rangeStart = OptionNumber(command, kLargestPosition, true) - 1;
  } else if (head == "/Q") {
    if (settings.maxHits != -1) Fail(command, FatalCode::kRepeatedOption);
    settings.maxHits = text == "/Q"
                           ? kLargestHitCap
                           : static_cast<std::int32_t>(OptionNumber(command, kLargestHitCap));
  } else if (head == "/N") {
    if (settings.copyLength != -1) Fail(command, FatalCode::kRepeatedOption);
    settings.copyLength = OptionNumber(command, kLargestPosition, true);
    settings.copyToEnd = false;
  } else if (head == "/E") {
    // A count given by /C also stands in rangeEnd: an end after it is refused.
    if (settings.rangeEnd != -1) Fail(command, FatalCode::kRepeatedOption);
    settings.rangeEnd = OptionNumber(command, kLargestPosition, true);
    settings.endIsCount = false;
  } else if (head == "/C") {
    settings.rangeEnd = OptionNumber(command, kLargestPosition, true);
    settings.endIsCount = true;
  } else if (text[0] == '+') {
    if (!settings.outfile.empty()) Fail(command, FatalCode::kRepeatedOption);
    settings.outfile = item.Sub(2, item.size() - 1);
    if (settings.outfile.empty() || IsDeviceName(settings.outfile))
      Fail(command, FatalCode::kBadOutfile);
    settings.outfileTyped = TypedRest(command, place);
    command.files.NoteTypedName(settings.outfileTyped.view());
  } else if (text[0] == '-') {
    TakeSearchString(command, place);
  } else {
    if (!settings.nomefile.empty()) Fail(command, FatalCode::kBadParameter);
    settings.nomefile = item;
    command.files.NoteTypedName(command.rawText.Sub(place, item.size()).view());
  }
}

void RunItemLoop(CommandState& command) {
  ForEachItem(command.commandText, [&command](const ShortText& item, std::size_t place) {
    command.commandText = item;
    HandleItem(command, place);
  });
}

// Looks ahead without handling the items. The last of /L and /-L wins, as in HandleItem, and whole
// literals are skipped because a "/L" inside one is text to find.
bool ListsHits(const std::vector<CommandParameter>& texts) {
  bool listing = false;
  for (const CommandParameter& text : texts) {
    if (text.whole) continue;
    ForEachItem(UpperCaseText(ShortText(text.text)),
                [&listing](const ShortText& item, std::size_t) {
                  if (item == "/L") listing = true;
                  if (item == "/-L") listing = false;
                });
  }
  return listing;
}

namespace {

// An option item, as HandleItem's rows take it; every other "/" item is a name.
bool IsOptionItem(std::string_view item) {
  if (item == "/?") return true;
  for (const SwitchItem& option : kSwitches) {
    if (item == option.text) return true;
  }
  const std::string_view head = item.substr(0, 2);
  return head == "/S" || head == "/Q" || head == "/N" || head == "/E" || head == "/C";
}

// What follows the "-" names an infile: no literal, and none of the texts refused as a string.
bool NamesAnInfile(const ShortText& text) {
  if (text.empty() || text == "\"" || text == "\"\"" || IsDeviceName(text)) return false;
  return !IsHexLiteral(text) && !(text.At(1) == '"' && text.At(text.size()) == '"');
}

}  // namespace

NamedFiles FilesNamedBy(const std::vector<CommandParameter>& texts) {
  NamedFiles named;
  bool stringSeen = false;  // only the first search string counts: a second ends the run
  // One item as HandleItem's rows take it; raw is the text it stands in, as typed.
  auto take = [&](const ShortText& raw, const ShortText& item, std::size_t place) {
    const std::string_view view = item.view();
    if (view[0] == '+') return;
    if (view[0] == '-') {
      if (stringSeen) return;
      stringSeen = true;
      const ShortText typed = raw.Sub(place + 1, item.size() - 1);
      if (NamesAnInfile(typed)) named.infile = typed;
      return;
    }
    if (IsOptionItem(view)) return;
    if (named.nomefile.empty()) named.nomefile = raw.Sub(place, item.size());
  };
  for (const CommandParameter& text : texts) {
    const ShortText raw(text.text);
    if (raw.empty()) continue;
    if (text.whole) {
      take(raw, UpperCaseText(raw), 1);  // a literal or a name with blanks: one item
      continue;
    }
    ForEachItem(UpperCaseText(raw),
                [&](const ShortText& item, std::size_t place) { take(raw, item, place); });
  }
  return named;
}

bool IsWholeLiteral(std::string_view argument) {
  std::size_t opening = 1;  // where the opening quote stands
  if (argument.size() > 1 && UpperCaseByte(static_cast<std::uint8_t>(argument[1])) == 'X') {
    opening = 2;
  }
  // Asks for at least one byte between the quotes: -"a" has 1 + 3 = 4 bytes and passes, -"" has 3
  // and goes to SplitArgument.
  return argument.size() >= opening + 3 && argument[0] == '-' && argument[opening] == '"' &&
         argument.back() == '"';
}

std::optional<std::string> WholeName(FileLayer& files, std::string_view argument) {
  if (argument.find_first_of(" \t") == std::string_view::npos) return std::nullopt;
  const char kind = argument.front();
  const std::size_t sign = kind == '+' || kind == '-' ? 1 : 0;
  // Blanks alone name nothing a user would mean: "+ " stays the lone "+" it always was.
  if (argument.find_first_not_of(" \t", sign) == std::string_view::npos) return std::nullopt;
  std::string text = TakeHostPath(files, argument);
  if (text.size() > ShortText::kCapacity) return std::nullopt;  // no name can be that long
  const std::string_view typed = std::string_view(text).substr(sign);
  // The spelling as typed wins over other letter cases, here as when the item is taken.
  files.NoteTypedName(typed);
  const ShortText name = UpperCaseText(ShortText(typed));
  if (kind == '-') return FileSizeByName(files, name) < 0 ? std::nullopt : std::optional(text);
  // A block device is searched as a file is.
  if (kind != '+') return SearchedFileSize(files, name) < 0 ? std::nullopt : std::optional(text);
  // An outfile may be made yet, but only where a directory already stands: what is left of a
  // name whose directory is missing may be the other items the argument holds.
  FileIdentity identity;
  const int status = files.Identify(name, identity);
  if (status == 0) return text;
  const ShortText directory = DirectoryPart(name);
  if (status == ENOENT && files.Identify(directory.empty() ? "." : directory, identity) == EISDIR) {
    return text;
  }
  return std::nullopt;
}

bool IsWholeFooter(std::string_view argument) {
  if (argument.size() < 2 || argument[0] != '/' ||
      UpperCaseByte(static_cast<std::uint8_t>(argument[1])) != 'F') {
    return false;
  }
  std::size_t opening = 2;  // where the opening quote stands
  if (argument.size() > 2 && UpperCaseByte(static_cast<std::uint8_t>(argument[2])) == 'X') {
    opening = 3;
  }
  return argument.size() >= opening + 2 && argument[opening] == '"' && argument.back() == '"';
}

std::vector<CommandParameter> SplitArguments(FileLayer& files,
                                             const std::vector<std::string>& arguments) {
  std::vector<CommandParameter> parameters;
  std::vector<std::string> pieces;
  for (const std::string& argument : arguments) {
    if (IsWholeLiteral(argument) || IsWholeFooter(argument)) {
      parameters.push_back({argument, true});
      continue;
    }
    if (std::optional<std::string> name = WholeName(files, argument)) {
      parameters.push_back({std::move(*name), true});
      continue;
    }
    pieces.clear();
    SplitArgument(argument, pieces);
    for (std::string& piece : pieces) parameters.push_back({std::move(piece), false});
  }
  return parameters;
}

void ReadCommandParameters(CommandState& command, const std::vector<CommandParameter>& parameters) {
  // The texts the items are cut from, so that a list of hits keeps standard output from the
  // first message on, whichever item brings it.
  std::vector<CommandParameter> texts;
  texts.reserve(parameters.size());
  for (const CommandParameter& parameter : parameters) {
    texts.push_back(parameter.whole
                        ? parameter
                        : CommandParameter{TakeHostPath(command.files, parameter.text)});
  }
  GuardStandardStreams(command.console, command.files, command.settings, texts);
  if (ListsHits(texts)) command.console.StartListing();
  for (const CommandParameter& text : texts) {
    if (text.whole) {
      SetCommandText(command, text.text);
      HandleItem(command, 1);
    } else {
      TakeCommandText(command, text.text);
    }
  }
}

void SetCommandText(CommandState& command, const std::string& text) {
  command.rawText = ShortText(text);
  command.commandText = UpperCaseText(command.rawText);
  // A longer text would be cut, and a cut name names some other file.
  if (text.size() > ShortText::kCapacity) {
    FatalError(command.console, command.settings, command.commandText, FatalCode::kBadParameter);
  }
}

void TakeCommandText(CommandState& command, const std::string& text) {
  SetCommandText(command, text);
  RunItemLoop(command);
}

void LoadInfile(CommandState& command) {
  RunSettings& settings = command.settings;
  FileLayer& files = command.files;
  const std::int64_t size = FileSizeByName(files, settings.searchString);
  if (size < 1 || size > 255) Fail(command, FatalCode::kInfileSize);

  // Only read: a read-only infile is loaded like any other.
  FileHandle handle;
  if (files.Open(settings.searchString, OpenMode::kReadOnly, handle) != 0)
    Fail(command, FatalCode::kInfileLoad);
  // The file the bytes come from, whatever its name reaches later: no copy may write into it.
  FileIdentity identity;
  if (files.IdentifyOpen(handle, identity) != 0) Fail(command, FatalCode::kInfileLoad);
  settings.protectedFiles.infile = identity;
  GuardStandardStreams(command.console, settings, identity);
  settings.searchString = ShortText();
  for (std::int64_t i = 0; i < size; ++i) {
    std::uint8_t byte = 0;
    if (files.ReadByte(handle, byte) != 0) Fail(command, FatalCode::kInfileLoad);
    settings.searchString.Append(static_cast<char>(byte));
  }
  if (files.Close(handle) != 0) Fail(command, FatalCode::kInfileLoad);
}

}  // namespace vorn
