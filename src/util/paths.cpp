#include "util/paths.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "util/names.h"
#include "util/text.h"

namespace vorn {

namespace {

std::size_t FirstPositionOf(const ShortText& text, std::string_view pattern) {
  std::size_t at = text.view().find(pattern);
  return at == std::string_view::npos ? 0 : at + 1;
}

// The first fault of one component that starts at position start of the whole path.
std::uint8_t CheckComponent(const ShortText& component, std::size_t start) {
  if (component == "..") return 0;
  if (CountOccurrences(".", component, 1, true) > 1) {
    std::size_t second = component.view().find('.', component.view().find('.') + 1);
    return static_cast<std::uint8_t>(start + second);
  }
  if (IsDeviceName(component)) return static_cast<std::uint8_t>(start);
  // A name longer than 8, an extension longer than 3, or a lone "\" does not fit a name.
  ShortText directory, name, extension;
  SplitPath(component, directory, name, extension);
  if (name.size() + extension.size() < component.size()) return static_cast<std::uint8_t>(start);
  return 0;
}

}  // namespace

bool HasDriveColon(const ShortText& path) {
  return path.size() >= 2 && path.At(2) == ':';
}

ShortText ShortenPathForDisplay(const ShortText& path, std::uint8_t width) {
  if (path.size() <= width) return path;
  bool hasDrive = HasDriveColon(path) && path.At(1) != ' ';
  long room = static_cast<long>(width) - (hasDrive ? 6 : 3);
  ShortText result;
  if (hasDrive) result = path.Sub(1, 1) + ":\\";
  // The longest end part that starts with "\" and fits; the last component is never cut.
  for (std::size_t start = 1; start <= path.size(); ++start) {
    long length = static_cast<long>(path.size() - start + 1);
    if (path.At(start) == '\\' && length <= room) {
      result += "...";
      result += path.Sub(start, path.size() - start + 1);
      break;
    }
  }
  return result;
}

std::uint8_t CheckDirectoryPath(const ShortText& path) {
  if (path.empty()) return 1;
  if (path.At(path.size()) == '.') return static_cast<std::uint8_t>(path.size());

  // The second character is the place of a drive's ":" and is not tested here.
  ShortText tested = DeleteChars(path, 2, 1);
  if (std::uint8_t found = FindForbiddenChar(tested, false)) {
    return static_cast<std::uint8_t>(found == 1 ? 1 : found + 1);
  }

  // Wildcards are accepted in the last component only.
  // Positions in a path of at most 255 characters.
  auto question = static_cast<std::int64_t>(FirstPositionOf(path, "?"));
  auto star = static_cast<std::int64_t>(FirstPositionOf(path, "*"));
  std::int64_t wildcard = std::min(question ? question : 257, star ? star : 257);
  if (LastPosition("\\", path, 255) > wildcard) return static_cast<std::uint8_t>(wildcard);

  std::size_t offset = 0;  // characters of the path in front of rest
  if (HasDriveColon(path)) {
    if (!IsLetter(path.At(1))) return 1;
    offset = 2;
  }
  ShortText rest = path.Sub(offset + 1, path.size() - offset);

  if (std::size_t at = FirstPositionOf(rest, "\\\\")) return static_cast<std::uint8_t>(offset + at);
  if (std::size_t at = FirstPositionOf(rest, "...")) return static_cast<std::uint8_t>(offset + at);

  std::size_t headStart = offset + 1;  // position of the head's first character in the path
  while (!rest.empty()) {
    ShortText head;
    SplitAtDelimiters(rest, "\\", head, rest);
    ShortText component = head;
    std::size_t componentStart = headStart;
    if (head.size() > 1 && head.At(1) == '\\') {
      component = head.Sub(2, head.size() - 1);
      ++componentStart;
    }
    if (std::uint8_t fault = CheckComponent(component, componentStart)) return fault;
    headStart += head.size();
  }
  return 0;
}

}  // namespace vorn
