/*
 * Prints a string's bytes as zero-padded numbers in console rows.
 */
#include "run/byte_values.h"

#include "console/console.h"
#include "util/format.h"

namespace vorn {

void WriteByteValues(Console& console, const ShortText& bytes, bool hexadecimal) {
  for (std::size_t i = 1; i <= bytes.size(); ++i) {
    const int value = bytes.At(i);
    if (console.Column() > 77) console.WriteLine();
    // The padding tests the value, not its digits: 200 in base 16 gets no zero, giving C8.
    if (value < 10) console.WriteChar('0');
    if (value < 100) console.WriteChar('0');
    console.Write(hexadecimal ? FormatInBase(value, 16) : FormatDecimal(value));
    console.WriteChar(' ');
  }
  console.WriteLine();
}

}  // namespace vorn
