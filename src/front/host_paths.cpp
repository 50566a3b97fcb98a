#include "front/host_paths.h"

#include <algorithm>

#include "platform/files.h"

namespace vorn {

namespace {

// What follows the '-' of a literal: '"', or 'x' or 'X' and '"'.
bool IsLiteralStart(std::string_view text) {
  if (!text.empty() && (text[0] == 'x' || text[0] == 'X')) text.remove_prefix(1);
  return !text.empty() && text[0] == '"';
}

}  // namespace

std::string TakeHostPath(FileLayer& files, std::string_view word) {
  std::string_view sign;
  std::string_view path = word;
  if (!path.empty() && (path.front() == '+' || path.front() == '-')) {
    // A literal search string keeps every byte, '/' included; so does a hexadecimal one.
    if (path[0] == '-' && IsLiteralStart(path.substr(1))) return std::string(word);
    sign = path.substr(0, 1);
    path.remove_prefix(1);
  }
  const bool fromRoot = !path.empty() && path.front() == '/';
  const std::size_t componentStart = fromRoot ? 1 : 0;
  const std::size_t componentEnd = path.find('/', componentStart);
  // Without a '/' behind it a single component is an option (/S10) or a plain name.
  if (componentEnd == std::string_view::npos || componentEnd == componentStart) {
    return std::string(word);
  }
  if (files.FindHostDirectory(path.substr(0, componentEnd)) != 0) return std::string(word);

  std::string rewritten(sign);
  if (fromRoot) {
    rewritten += "C:\\";
    path.remove_prefix(1);
  }
  for (char c : path) rewritten += c == '/' ? '\\' : c;
  return rewritten;
}

std::string TakeHostPaths(FileLayer& files, std::string_view line) {
  std::string rewritten;
  while (!line.empty()) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) {
      rewritten += line;
      break;
    }
    rewritten += line.substr(0, start);
    line.remove_prefix(start);
    const std::size_t end = std::min(line.find(' '), line.size());
    rewritten += TakeHostPath(files, line.substr(0, end));
    line.remove_prefix(end);
  }
  return rewritten;
}

}  // namespace vorn
