#include "util/format.h"

namespace vorn {

namespace {

// The magnitude of any 64-bit value, the most negative one included.
std::uint64_t Magnitude(std::int64_t value) {
  return value < 0 ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
}

// The digits of value in base 2..16, with "-" in front of a negative value.
ShortText DigitsInBase(std::int64_t value, std::uint8_t base) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char text[66];  // 64 binary digits and a sign
  std::size_t at = sizeof text;
  std::uint64_t rest = Magnitude(value);
  do {
    text[--at] = kDigits[rest % base];
    rest /= base;
  } while (rest != 0);
  if (value < 0) text[--at] = '-';
  return ShortText(std::string_view(text + at, sizeof text - at));
}

}  // namespace

ShortText FormatDecimal(std::int64_t value) {
  return DigitsInBase(value, 10);
}

ShortText FormatThousands(std::int64_t value) {
  char text[32];  // 19 digits, 6 separators and a sign
  std::size_t at = sizeof text;
  std::uint64_t rest = Magnitude(value);
  for (int digits = 0; digits == 0 || rest != 0; ++digits) {
    if (digits > 0 && digits % 3 == 0) text[--at] = '.';
    text[--at] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  if (value < 0) text[--at] = '-';
  return ShortText(std::string_view(text + at, sizeof text - at));
}

// -2147483648 comes out as its true magnitude, "-80000000" in base 16.
ShortText FormatInBase(std::int32_t value, std::uint8_t base) {
  if (base < 2 || base > 16) return {};
  return DigitsInBase(value, base);
}

}  // namespace vorn
