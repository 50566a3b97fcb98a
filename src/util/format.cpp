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
  std::uint64_t rest = Magnitude(value);
  ShortText reversed;
  do {
    reversed += kDigits[rest % base];
    rest /= base;
  } while (rest != 0);
  if (value < 0) reversed += '-';
  return ReverseText(reversed);
}

}  // namespace

ShortText FormatDecimal(std::int64_t value) {
  return DigitsInBase(value, 10);
}

ShortText FormatThousands(std::int64_t value) {
  ShortText decimal = FormatDecimal(value);
  bool negative = !decimal.empty() && decimal.At(1) == '-';
  ShortText digits = negative ? decimal.Sub(2, decimal.size() - 1) : decimal;
  ShortText reversed;
  for (std::size_t i = digits.size(), copied = 1; i >= 1; --i, ++copied) {
    reversed += static_cast<char>(digits.At(i));
    if (copied % 3 == 0 && i != 1) reversed += '.';
  }
  if (negative) reversed += '-';
  return ReverseText(reversed);
}

// -2147483648 comes out as its true magnitude, "-80000000" in base 16.
ShortText FormatInBase(std::int32_t value, std::uint8_t base) {
  if (base < 2 || base > 16) return {};
  return DigitsInBase(value, base);
}

ShortText ReverseText(const ShortText& text) {
  ShortText result = text;
  for (std::size_t i = 1; i <= text.size(); ++i) result.SetAt(i, text.At(text.size() - i + 1));
  return result;
}

}  // namespace vorn
