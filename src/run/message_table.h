// The one form of the messages of both reporters, FatalError and CopyFailure: a table of rows by
// code, each row up to three pieces, each piece a text and what follows it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/console.h"

namespace vorn {

// What follows the text of a piece.
enum class Quote : std::uint8_t {
  kNothing,
  kLineEnd,        // the message goes on in the next row
  kItem,           // the command item
  kOptionOfItem,   // the item's first two bytes, "/S" of "/S0"
  kNomefile,       // whole
  kShortNomefile,  // shortened to 40 characters for display
  kOutfile,        // whole
  kCopyLength,     // /N, with thousands separators
};

struct MessagePiece {
  std::string_view text;
  Quote then = Quote::kNothing;
};

// The texts are code page 1252 bytes; the accented letters are written as their byte values.
template <typename Code>
struct MessageText {
  Code code;
  std::array<MessagePiece, 3> pieces;
};

// A line end first, so that the message starts on a row of its own; then the pieces of the row
// of code, each text followed by what it quotes (writeQuote writes every quote but the line end),
// and a line end. A code without a row writes the first line end alone.
template <typename Code, std::size_t kRows, typename WriteQuote>
void WriteMessage(Console& console, const MessageText<Code> (&table)[kRows], Code code,
                  WriteQuote writeQuote) {
  console.WriteLine();
  for (const MessageText<Code>& row : table) {
    if (row.code != code) continue;
    for (const MessagePiece& piece : row.pieces) {
      console.Write(piece.text);
      if (piece.then == Quote::kLineEnd) {
        console.WriteLine();
      } else if (piece.then != Quote::kNothing) {
        writeQuote(piece.then);
      }
    }
    console.WriteLine();
    return;
  }
}

}  // namespace vorn
