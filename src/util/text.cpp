#include "util/text.h"

#include <cstddef>

namespace vorn {

void SplitAtDelimiters(ShortText text, ShortText delimiters, ShortText& head, ShortText& rest) {
  head = ShortText();
  rest = ShortText();
  if (text.size() < 2 || delimiters.empty()) {
    head = text;
    return;
  }
  // A set that names a character twice makes it no more a delimiter than once.
  const std::string_view line = text.view();
  const std::string_view set = delimiters.view();
  // A text that starts with a delimiter keeps it in its head: the split is made at the next one.
  const std::size_t from = set.find(line.front()) != std::string_view::npos ? 1 : 0;
  const std::size_t cut = line.find_first_of(set, from);
  if (cut == std::string_view::npos) {
    head = text;
    return;
  }
  head = ShortText(line.substr(0, cut));
  rest = ShortText(line.substr(cut));
}

ShortText TrimLeading(const ShortText& text) {
  std::size_t skip = 0;
  while (skip < text.size() && (text.At(skip + 1) == ' ' || text.At(skip + 1) == '\t')) ++skip;
  return text.Sub(skip + 1, text.size() - skip);
}

ShortText UpperCaseText(ShortText text) {
  for (std::size_t i = 1; i <= text.size(); ++i) text.SetAt(i, UpperCaseByte(text.At(i)));
  return text;
}

bool IsLetter(unsigned char character) {
  unsigned char upper = UpperCaseByte(character);
  return upper >= 'A' && upper <= 'Z';
}

ShortText DeleteChars(const ShortText& text, std::int16_t index, std::int16_t count) {
  if (count <= 0 || index <= 0 || static_cast<std::size_t>(index) > text.size()) return text;
  std::size_t first = static_cast<std::size_t>(index);
  std::size_t past = first + static_cast<std::size_t>(count);  // first position kept after the cut
  ShortText result = text.Sub(1, first - 1);
  if (past <= text.size()) result += text.Sub(past, text.size() - past + 1);
  return result;
}

std::uint8_t LastPosition(const ShortText& pattern, const ShortText& text, std::uint8_t limit) {
  std::size_t part = limit < text.size() ? limit : text.size();
  if (pattern.empty() || pattern.size() > part) return 0;
  for (std::size_t start = part - pattern.size() + 1; start >= 1; --start) {
    if (text.view().substr(start - 1, pattern.size()) == pattern.view()) {
      return static_cast<std::uint8_t>(start);
    }
  }
  return 0;
}

std::uint8_t CountOccurrences(const ShortText& pattern, const ShortText& text, std::uint8_t index,
                              bool fromIndex) {
  // The counted part is first..last (1-based); index 0 counts as 1 from the front.
  std::size_t first = fromIndex ? (index < 1 ? 1 : index) : 1;
  std::size_t last = fromIndex ? text.size() : (index < text.size() ? index : text.size());
  if (pattern.empty() || last < first || last - first + 1 < pattern.size()) return 0;
  std::uint8_t count = 0;
  for (std::size_t start = first; start + pattern.size() - 1 <= last; ++start) {
    if (text.view().substr(start - 1, pattern.size()) == pattern.view()) ++count;
  }
  return count;
}

}  // namespace vorn
