#include "util/names.h"

#include <cstddef>
#include <string_view>

#include "util/text.h"

namespace vorn {

namespace {

constexpr std::size_t kDirectoryWidth = 67;
constexpr std::size_t kNameWidth = 8;
constexpr std::size_t kExtensionWidth = 4;

// Where the name of a path starts (1-based): after its last "\", else after its last ":".
std::size_t NameStart(const ShortText& path) {
  std::size_t at = path.view().rfind('\\');
  if (at == std::string_view::npos) at = path.view().rfind(':');
  return at == std::string_view::npos ? 1 : at + 2;
}

// The whole directory in front of the name, uncut.
ShortText FullDirectory(const ShortText& path) {
  return path.Sub(1, NameStart(path) - 1);
}

}  // namespace

void SplitPath(const ShortText& path, ShortText& directory, ShortText& name, ShortText& extension) {
  ShortText whole = path;  // the outputs may be the same variable as the path
  std::size_t nameStart = NameStart(whole);
  std::size_t dot = whole.view().find('.', nameStart - 1);
  std::size_t extensionStart = dot == std::string_view::npos ? whole.size() + 1 : dot + 1;
  directory = whole.Sub(1, nameStart - 1 < kDirectoryWidth ? nameStart - 1 : kDirectoryWidth);
  std::size_t nameLength = extensionStart - nameStart;
  name = whole.Sub(nameStart, nameLength < kNameWidth ? nameLength : kNameWidth);
  extension = whole.Sub(extensionStart, kExtensionWidth);
}

// The directory is given whole: a longer path cut short would name a different directory, and
// the copy engine creates what it is given here.
ShortText DirectoryPart(const ShortText& path) {
  return FullDirectory(path);
}

bool IsDeviceName(const ShortText& path) {
  ShortText directory, name, extension;
  SplitPath(path, directory, name, extension);
  if (name.size() > 4) return false;
  name = UpperCaseText(name);
  ShortText wide = name;
  while (wide.size() < 4) wide += ' ';
  std::string_view prefix = wide.view().substr(0, 3);
  unsigned char digit = wide.At(4);
  if (prefix == "COM" && digit >= '1' && digit <= '4') return true;
  if (prefix == "LPT" && digit >= '1' && digit <= '9') return true;
  return name == "AUX" || name == "NUL" || name == "PRN" || name == "CON";
}

std::uint8_t FindForbiddenChar(const ShortText& text, bool withWildcards) {
  static constexpr std::string_view kAlways = ",;=\xA7+ /:|<>\"";
  static constexpr std::string_view kWildcards = "?*";
  auto firstOf = [&text](char member) -> std::uint8_t {
    std::size_t at = text.view().find(member);
    return at == std::string_view::npos ? 0 : static_cast<std::uint8_t>(at + 1);
  };
  // The order of the set decides which character is reported, not the order of the text.
  for (char member : kAlways) {
    if (std::uint8_t at = firstOf(member)) return at;
  }
  if (withWildcards) {
    for (char member : kWildcards) {
      if (std::uint8_t at = firstOf(member)) return at;
    }
  }
  for (int byte = 0x00; byte <= 0x20; ++byte) {
    if (std::uint8_t at = firstOf(static_cast<char>(byte))) return at;
  }
  return 0;
}

}  // namespace vorn
