// Fuzz target: the text, name and path functions of the utility library. Each input is turned
// into a text and a few small numbers, every function is called on them, and each result is
// checked against what the function promises (head + rest is the text, a shortened path fits its
// width, a directory creation leaves the current directory where it was, ...).
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/by_name.h"
#include "platform/files.h"
#include "support/temp_drive.h"
#include "util/names.h"
#include "util/paths.h"
#include "util/short_text.h"
#include "util/text.h"

namespace {

using vorn::ShortText;

bool IsBlankOrTab(unsigned char c) {
  return c == ' ' || c == '\t';
}

// Changes ASCII letters only and ignores the locale, so bytes from 0x80 up come back as they are.
// The checks below use it as their own reference for UpperCaseText and IsLetter.
unsigned char Upper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}

// Splitting "/A /B" at blank and '/' must give the head "/A" and the rest " /B": the delimiter
// that ends the head stays at the front of the rest, so nothing is lost between the two.
void CheckSplitAtDelimiters(const ShortText& text, const ShortText& delimiters) {
  ShortText head, rest;
  vorn::SplitAtDelimiters(text, delimiters, head, rest);
  FUZZ_CHECK((head + rest) == text);
  std::string_view d = delimiters.view();
  auto isDelimiter = [&](char c) { return d.find(c) != std::string_view::npos; };
  // With fewer than two characters or no delimiters there is nothing to cut, and the whole text is
  // the head.
  if (text.size() < 2 || d.empty()) {
    FUZZ_CHECK(head == text);
    return;
  }
  FUZZ_CHECK(!head.empty());
  // Starts at the second character because a delimiter in first place belongs to the head. That
  // keeps the head of a longer text from being empty, so a caller splitting the rest again and
  // again always advances.
  for (std::size_t i = 2; i <= head.size(); ++i) FUZZ_CHECK(!isDelimiter(head.view()[i - 1]));
  if (!rest.empty()) FUZZ_CHECK(isDelimiter(rest.view()[0]));
  // Aliasing: the header promises an argument may also receive the result.
  ShortText same = text;
  ShortText other;
  vorn::SplitAtDelimiters(same, delimiters, same, other);
  FUZZ_CHECK(same == head && other == rest);
}

// Recomputes each helper's result with a plain loop or a std::string and compares. Positions count
// from 1, as in ShortText::At, and a search that finds nothing gives 0.
void CheckTextHelpers(const ShortText& text, unsigned char pattern, std::int16_t index,
                      std::int16_t count, std::uint8_t limit, bool fromIndex) {
  ShortText trimmed = vorn::TrimLeading(text);
  std::size_t cut = text.size() - trimmed.size();
  FUZZ_CHECK(trimmed.size() <= text.size());
  FUZZ_CHECK(text.view().substr(cut) == trimmed.view());
  for (std::size_t i = 0; i < cut; ++i) FUZZ_CHECK(IsBlankOrTab(text.view()[i]));
  if (!trimmed.empty()) FUZZ_CHECK(!IsBlankOrTab(trimmed.At(1)));

  ShortText upper = vorn::UpperCaseText(text);
  FUZZ_CHECK(upper.size() == text.size());
  for (std::size_t i = 1; i <= text.size(); ++i) FUZZ_CHECK(upper.At(i) == Upper(text.At(i)));

  for (int c = 0; c < 256; ++c) {
    unsigned char u = Upper(static_cast<unsigned char>(c));
    FUZZ_CHECK(vorn::IsLetter(static_cast<unsigned char>(c)) == (u >= 'A' && u <= 'Z'));
  }

  ShortText deleted = vorn::DeleteChars(text, index, count);
  // A count or index below 1, or an index behind the end, must leave the text alone. A count that
  // runs past the end is clipped, as erase does: index 4 and count 10 on "ABCDE" leave "ABC".
  if (count <= 0 || index <= 0 || static_cast<std::size_t>(index) > text.size()) {
    FUZZ_CHECK(deleted == text);
  } else {
    std::string expected = text.str();
    expected.erase(static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
    FUZZ_CHECK(deleted.view() == expected);
  }

  // Built with an explicit length of 1, so a pattern byte of 0 is still a character to search for.
  ShortText one(std::string_view(reinterpret_cast<const char*>(&pattern), 1));
  std::uint8_t last = vorn::LastPosition(one, text, limit);
  // Only the first limit characters take part in the search, and a limit beyond the text means the
  // whole text.
  std::size_t part = std::min<std::size_t>(limit, text.size());
  std::size_t expectedLast = 0;
  for (std::size_t i = 1; i <= part; ++i)
    if (text.At(i) == pattern) expectedLast = i;
  FUZZ_CHECK(last == expectedLast);
  // A longer pattern: the last whole occurrence inside the first limit characters.
  ShortText two = one + static_cast<char>(pattern ^ 1);
  std::uint8_t lastTwo = vorn::LastPosition(two, text, limit);
  std::size_t expectedTwo = 0;
  // Both characters must lie inside the part. For "BCBC" with pattern 'B' (the second character is
  // then 'C') and limit 3, the pair at 3 ends at 4, so the answer is 1.
  for (std::size_t i = 1; i + 1 <= part; ++i)
    if (text.At(i) == pattern && text.At(i + 1) == (pattern ^ 1)) expectedTwo = i;
  FUZZ_CHECK(lastTwo == expectedTwo);

  // A negative index wraps here, -1 to 255. The function and the loop below get the same wrapped
  // value.
  std::uint8_t from = static_cast<std::uint8_t>(index);
  std::uint8_t counted = vorn::CountOccurrences(one, text, from, fromIndex);
  std::size_t expectedCount = 0;
  for (std::size_t i = 1; i <= text.size(); ++i) {
    // Position from itself counts in both directions: in "AxA" with from 3, 'A' is found once from
    // there on and twice up to there.
    bool inPart = fromIndex ? i >= from : i <= from;
    if (inPart && text.At(i) == pattern) ++expectedCount;
  }
  FUZZ_CHECK(counted == expectedCount);
}

// Derives the expected parts from the raw path. "C:\DIR.X\LONGNAME12.TEXT" splits into
// "C:\DIR.X\", "LONGNAME" and ".TEX".
void CheckNames(const ShortText& path, bool withWildcards) {
  ShortText directory, name, extension;
  vorn::SplitPath(path, directory, name, extension);
  std::string_view p = path.view();
  std::size_t slash = p.rfind('\\');
  std::size_t nameStart = slash != std::string_view::npos ? slash + 1 : 0;
  if (slash == std::string_view::npos) {
    std::size_t colon = p.rfind(':');
    if (colon != std::string_view::npos) nameStart = colon + 1;
  }
  // The search starts at the name, so a dot in a directory is ignored, and the first dot found
  // there begins the extension, not the last.
  std::size_t dot = p.find('.', nameStart);
  std::size_t extStart = dot == std::string_view::npos ? p.size() : dot;
  FUZZ_CHECK(directory.view() == p.substr(0, std::min<std::size_t>(nameStart, 67)));
  FUZZ_CHECK(name.view() == p.substr(nameStart, std::min<std::size_t>(extStart - nameStart, 8)));
  FUZZ_CHECK(extension.view() == p.substr(extStart, 4));
  // The directory part is kept whole (the split cuts it to 67 characters): directory creation
  // needs the real folder of a long path.
  FUZZ_CHECK(vorn::DirectoryPart(path).view() == p.substr(0, nameStart));

  // Device names are judged on the name part alone and in either case, so "c:\x\nul.txt" counts as
  // one. The string must outlive n, which is a view into it.
  ShortText upperName = vorn::UpperCaseText(name);
  std::string_view n = upperName.view();
  bool device = n == "AUX" || n == "NUL" || n == "PRN" || n == "CON" ||
                (n.size() == 4 && n.substr(0, 3) == "COM" && n[3] >= '1' && n[3] <= '4') ||
                (n.size() == 4 && n.substr(0, 3) == "LPT" && n[3] >= '1' && n[3] <= '9');
  FUZZ_CHECK(vorn::IsDeviceName(path) == device);

  // The order of this list matters: the result is the position of the first member that occurs,
  // not of the leftmost forbidden character. "A:B,C" gives 4 for the comma, although the colon
  // stands at 2.
  std::string members = ",;=\xA7+ /:|<>\"";
  if (withWildcards) members += "?*";
  for (int c = 0; c <= 0x20; ++c) members += static_cast<char>(c);
  std::size_t expected = 0;
  for (char m : members) {
    std::size_t at = p.find(m);
    if (at != std::string_view::npos) {
      expected = at + 1;
      break;
    }
  }
  FUZZ_CHECK(vorn::FindForbiddenChar(path, withWildcards) == expected);
}

// At width 20, "C:\ALPHA\BETA\GAMMA.TXT" must become "C:\...\GAMMA.TXT": drive and dots take 6 of
// the 20, and "\BETA\GAMMA.TXT" with its 15 characters misses the remaining 14.
void CheckShorten(const ShortText& path, std::uint8_t width) {
  ShortText shown = vorn::ShortenPathForDisplay(path, width);
  if (path.size() <= width) {
    FUZZ_CHECK(shown == path);
    return;
  }
  if (width >= 3) FUZZ_CHECK(shown.size() <= width);
  bool drive = path.size() >= 2 && path.At(2) == ':' && path.At(1) != ' ';
  std::string_view s = shown.view();
  if (drive) {
    FUZZ_CHECK(s.size() >= 3 && s[0] == path.view()[0] && s.substr(1, 2) == ":\\");
    s.remove_prefix(3);
  }
  if (s.empty()) {
    // No tail fits: then even the last "\" with its name is too long for the room.
    std::size_t room = width > (drive ? 6 : 3) ? width - (drive ? 6 : 3) : 0;
    std::size_t lastSlash = path.view().rfind('\\');
    FUZZ_CHECK(lastSlash == std::string_view::npos || path.size() - lastSlash > room);
    return;
  }
  FUZZ_CHECK(s.substr(0, 3) == "...");
  std::string_view tail = s.substr(3);
  FUZZ_CHECK(!tail.empty() && tail[0] == '\\');
  FUZZ_CHECK(path.view().ends_with(tail));
  // The longest tail that fits: the next "\" further left would not have fitted.
  long room = static_cast<long>(width) - (drive ? 6 : 3);
  FUZZ_CHECK(static_cast<long>(tail.size()) <= room);
  std::size_t start = path.size() - tail.size();
  // At start 0, start - 1 would wrap round and rfind would search the whole path.
  std::size_t earlier = start == 0 ? std::string_view::npos : path.view().rfind('\\', start - 1);
  FUZZ_CHECK(earlier == std::string_view::npos || static_cast<long>(path.size() - earlier) > room);
}

// Counts files and directories at every depth; the error_code overloads report a failed step
// through ec instead of throwing.
std::size_t CountEntries(const std::string& root) {
  std::size_t count = 0;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::end(it); it.increment(ec))
    ++count;
  return count;
}

// Compares the number of entries before and after the call, on a fresh drive each time, so that
// every status can be held against what really happened on disk.
void CheckMakeDirectories(const ShortText& path, bool startInSub) {
  vorn::test::TempDrive drive;
  drive.MakeDir("SUB/INNER");
  drive.WriteFile("SUB/FILE.TXT", "x");
  vorn::FileLayer& files = drive.Files();
  if (startInSub) FUZZ_CHECK(files.ChangeDirectory("\\SUB") == 0);
  ShortText before;
  FUZZ_CHECK(files.CurrentDirectory(before) == 0);
  std::size_t entriesBefore = CountEntries(drive.Root());

  std::uint8_t check = vorn::CheckDirectoryPath(path);
  // 0 accepts the path; any other value lies within the text, except that an empty path gives 1.
  FUZZ_CHECK(check <= std::max<std::size_t>(path.size(), 1));
  FUZZ_CHECK(path.size() > 0 || check == 1);
  // Made signed so that the negative results compare as such: positive values repeat the path
  // check's result, negative ones are other failures.
  const auto status = static_cast<std::int16_t>(vorn::MakeDirectories(files, path));

  ShortText after;
  FUZZ_CHECK(files.CurrentDirectory(after) == 0);
  FUZZ_CHECK(after == before);
  std::size_t entriesAfter = CountEntries(drive.Root());
  if (check != 0) FUZZ_CHECK(status == check);
  if (check == 0) FUZZ_CHECK(status <= 0);
  FUZZ_CHECK(status >= -4 && status <= 255);
  // These results promise an untouched tree. For -2 and -3 only the last check applies, so
  // directories made before the failure may remain.
  if (status > 0 || status == -4 || status == -1) FUZZ_CHECK(entriesAfter == entriesBefore);
  // Success means something new was made, so a directory that already exists cannot return 0.
  if (status == 0) FUZZ_CHECK(entriesAfter > entriesBefore);
  FUZZ_CHECK(entriesAfter >= entriesBefore);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vorn::fuzz::LimitFileSizes();
  return 0;
}

// Layout: width, index, count, limit, flags, pattern, four delimiter bytes, then the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 10;
  if (size < kHeader) return 0;
  std::uint8_t width = data[0];
  // Read as signed bytes, so 0xFF becomes -1 and the inputs also reach the negative cases.
  std::int16_t index = static_cast<std::int8_t>(data[1]);
  std::int16_t count = static_cast<std::int8_t>(data[2]);
  std::uint8_t limit = data[3];
  std::uint8_t flags = data[4];
  unsigned char pattern = data[5];
  // Uses 0 to 4 of the four delimiter bytes. The remainder depends on the whole flags byte, so
  // switching one of the option bits also changes this number: 0x20 alone gives 2.
  ShortText delimiters(std::string_view(reinterpret_cast<const char*>(data + 6),
                                        static_cast<std::size_t>(flags % 5)));
  ShortText text(std::string_view(reinterpret_cast<const char*>(data + kHeader), size - kHeader));

  CheckSplitAtDelimiters(text, delimiters);
  CheckTextHelpers(text, pattern, index, count, limit, (flags & 0x08) != 0);
  CheckNames(text, (flags & 0x10) != 0);
  CheckShorten(text, width);
  // Directory creation touches a real (temporary) tree, so only a share of the inputs do it.
  if (flags & 0x20) CheckMakeDirectories(text, (flags & 0x40) != 0);
  return 0;
}
