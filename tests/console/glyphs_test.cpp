/*
 * Checks how a console byte becomes something printable, as UTF-8 or as plain ASCII, and how the
 * locale variables choose between the two. The first two tests only call GlyphFor and share
 * nothing. The last one changes the environment of the whole test process, so it must save the
 * variables first and restore them at the end.
 */
#include "console/glyphs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace vorn {
namespace {

TEST(Glyphs, CodePage1252BytesBecomeTheirCharacters) {
  struct Case {
    std::uint8_t byte;
    const char* utf8;
  };
  // The five bytes that code page 1252 leaves unassigned, such as 0x81, share one shade block.
  // Control bytes get a visible symbol, and the soft hyphen 0xAD becomes a plain "-".
  const Case cases[] = {
      {'A', "A"},       {' ', " "},       {0xE8, "\u00e8"}, {0xE0, "\u00e0"}, {0xF9, "\u00f9"},
      {0xEC, "\u00ec"}, {0xB0, "\u00b0"}, {0x80, "\u20ac"}, {0x9F, "\u0178"}, {0x84, "\u201e"},
      {0xA0, "\u00a0"}, {0xFF, "\u00ff"}, {0x1B, "\u2190"}, {0x00, "\u2400"}, {0x07, "\u2022"},
      {0x0A, "\u25d9"}, {0x0D, "\u266a"}, {0x7F, "\u2302"}, {0x81, "\u2592"}, {0x8D, "\u2592"},
      {0x8F, "\u2592"}, {0x90, "\u2592"}, {0x9D, "\u2592"}, {0xAD, "-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GlyphFor(c.byte, true), std::string_view(c.utf8)) << int(c.byte);
  }
}

TEST(Glyphs, NoByteIsShownAsAControl) {
  for (int byte = 0; byte < 256; ++byte) {
    for (bool utf8 : {true, false}) {
      std::string_view glyph = GlyphFor(static_cast<std::uint8_t>(byte), utf8);
      ASSERT_FALSE(glyph.empty());
      for (char c : glyph) {
        auto b = static_cast<unsigned char>(c);
        // The bytes of a multi-byte UTF-8 character are all 0x80 or above, so only a real control
        // byte fails here.
        EXPECT_TRUE(b >= 0x20 && b != 0x7F) << byte;
        if (!utf8) {
          EXPECT_LT(b, 0x80) << byte;
        }
      }
    }
  }
  EXPECT_EQ(GlyphFor(0xE8, false), "?");
  EXPECT_EQ(GlyphFor('z', false), "z");
}

TEST(Glyphs, LocaleDecidesBetweenUtf8AndAscii) {
  struct Case {
    const char* lcAll;
    const char* lang;
    bool utf8;
  };
  // A name without a character set, or no name at all, counts as UTF-8. LC_ALL outranks LANG in
  // both directions, as the last two rows show.
  const Case cases[] = {
      {nullptr, nullptr, true},
      {"", "", true},
      {"C", nullptr, true},
      {"POSIX", nullptr, true},
      {nullptr, "C.UTF-8", true},
      {nullptr, "xx_YY.utf8", true},
      {nullptr, "xx_YY.ISO-8859-1", false},
      {"xx_YY.ISO-8859-15@euro", "C.UTF-8", false},
      {"C.UTF-8", "xx_YY.ISO-8859-1", true},
  };
  const char* savedAll = getenv("LC_ALL");
  const char* savedType = getenv("LC_CTYPE");
  const char* savedLang = getenv("LANG");
  // Copies are needed because setenv may invalidate what getenv returned. After the loop the old
  // pointers only tell whether a variable was set.
  std::string all = savedAll ? savedAll : "", type = savedType ? savedType : "",
              lang = savedLang ? savedLang : "";
  // The table has no column for LC_CTYPE, so a value inherited from the caller could decide a
  // case.
  unsetenv("LC_CTYPE");
  for (const Case& c : cases) {
    c.lcAll ? setenv("LC_ALL", c.lcAll, 1) : unsetenv("LC_ALL");
    c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
    EXPECT_EQ(LocaleIsUtf8(), c.utf8)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lang ? c.lang : "-");
  }
  savedAll ? setenv("LC_ALL", all.c_str(), 1) : unsetenv("LC_ALL");
  savedType ? setenv("LC_CTYPE", type.c_str(), 1) : unsetenv("LC_CTYPE");
  savedLang ? setenv("LANG", lang.c_str(), 1) : unsetenv("LANG");
}

}  // namespace
}  // namespace vorn
