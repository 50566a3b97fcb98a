#include "console/glyphs.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <array>
#include <cstdlib>
#include <string>

#include "util/text.h"

namespace vorn {
namespace {

// Control bytes as a text-mode screen shows them (code page 437); NUL, which such a screen shows
// blank, gets the NUL symbol so that it stays visible.
constexpr char32_t kControlGlyphs[32] = {
    0x2400, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

constexpr char32_t kUndefined = 0x2592;  // a shaded cell: no character of the code page

constexpr char32_t kHighHalf[32] = {
    0x20AC,     kUndefined, 0x201A, 0x0192, 0x201E, 0x2026,     0x2020, 0x2021,
    0x02C6,     0x2030,     0x0160, 0x2039, 0x0152, kUndefined, 0x017D, kUndefined,
    kUndefined, 0x2018,     0x2019, 0x201C, 0x201D, 0x2022,     0x2013, 0x2014,
    0x02DC,     0x2122,     0x0161, 0x203A, 0x0153, kUndefined, 0x017E, 0x0178};

char32_t CodePointFor(unsigned byte) {
  if (byte < 32) return kControlGlyphs[byte];
  if (byte == 127) return 0x2302;
  if (byte >= 0x80 && byte < 0xA0) return kHighHalf[byte - 0x80];
  if (byte == 0xAD) return '-';  // the soft hyphen is drawn zero-width by some terminals
  return byte;                   // ASCII, and 0xA0..0xFF are Latin-1 as they stand
}

struct Glyph {
  char bytes[4];
  unsigned char length;
};

std::array<Glyph, 256> BuildUtf8() {
  std::array<Glyph, 256> table{};
  for (unsigned b = 0; b < 256; ++b) {
    char32_t cp = CodePointFor(b);
    Glyph& g = table[b];
    if (cp < 0x80) {
      g.bytes[0] = static_cast<char>(cp);
      g.length = 1;
    } else if (cp < 0x800) {
      g.bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
      g.bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
      g.length = 2;
    } else {
      g.bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
      g.bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      g.bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
      g.length = 3;
    }
  }
  return table;
}

const std::array<Glyph, 256>& Utf8Table() {
  static const std::array<Glyph, 256> table = BuildUtf8();
  return table;
}

bool NamesUtf8(std::string_view codeset) {
  std::string plain;
  for (char c : codeset) {
    if (c != '-' && c != '_')
      plain += static_cast<char>(UpperCaseByte(static_cast<std::uint8_t>(c)));
  }
  return plain == "UTF8";
}

}  // namespace

std::string_view GlyphFor(std::uint8_t byte, bool utf8) {
  if (!utf8) {
    static const std::array<char, 256> ascii = [] {
      std::array<char, 256> t{};
      for (unsigned b = 0; b < 256; ++b) t[b] = b >= 32 && b < 127 ? static_cast<char>(b) : '?';
      return t;
    }();
    return std::string_view(&ascii[byte], 1);
  }
  const Glyph& g = Utf8Table()[byte];
  return std::string_view(g.bytes, g.length);
}

bool LocaleIsUtf8() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  if (name == nullptr || std::string_view(name) == "C" || std::string_view(name) == "POSIX") {
    return true;
  }
  // Asked without touching the process's own locale, which stays "C".
  if (locale_t locale = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) {
    bool utf8 = NamesUtf8(nl_langinfo_l(CODESET, locale));
    freelocale(locale);
    return utf8;
  }
  // A locale that is not installed: its name may still say which character set it means.
  std::string_view text(name);
  std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return true;
  std::string_view codeset = text.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  return NamesUtf8(codeset);
}

}  // namespace vorn
