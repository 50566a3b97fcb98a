// Turning the bytes a terminal sends into the keys the program reads: a byte is a key, Enter is
// 13, and the escape sequences of cursor, editing and function keys become one extended key
// (0 followed by a code). A lone ESC is Esc once no further byte has come for 25 ms; an ESC
// followed at once by another byte is that key pressed with Alt, one extended key as well.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorn {

// Codes that follow the 0 of an extended key: the PC keyboard's scan codes, except that Delete
// gets the code of Ctrl+Delete, since 83 would read as 'S' where a confirmation takes the second
// half in place of the key. No code is 27, 'S' or 'N'.
namespace key_code {
inline constexpr std::uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64, kF7 = 65,
                              kF8 = 66, kF9 = 67, kF10 = 68, kF11 = 133, kF12 = 134;
inline constexpr std::uint8_t kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kCenter = 76,
                              kRight = 77, kEnd = 79, kDown = 80, kPageDown = 81, kInsert = 82,
                              kDelete = 147, kBackTab = 15;
inline constexpr std::uint8_t kOther = 255;  // any sequence without a code of its own
}  // namespace key_code

// The code of Alt with the key that sends byte (Alt+X: 45); never 27, 'S' or 'N'.
std::uint8_t AltCode(std::uint8_t byte);

// The typed keys not yet read: at most 64; keys typed while it is full are dropped, and an
// extended key goes in whole or not at all.
class KeyQueue {
 public:
  static constexpr std::size_t kCapacity = 64;
  bool Empty() const { return count_ == 0; }
  std::size_t Size() const { return count_; }
  void Push(std::uint8_t key);
  void PushExtended(std::uint8_t code);
  std::uint8_t Pop();  // the queue must not be empty

 private:
  std::array<std::uint8_t, kCapacity> keys_{};
  std::size_t first_ = 0;
  std::size_t count_ = 0;
};

class KeyDecoder {
 public:
  static constexpr std::int64_t kLoneEscMs = 25;

  // One byte from the terminal, received at nowMs.
  void Feed(std::uint8_t byte, std::int64_t nowMs, KeyQueue& out);
  // No byte came: a lone ESC that has waited kLoneEscMs (or at once with force) becomes Esc,
  // and an ESC with one key that could still have begun a sequence (ESC [, ESC O, ESC ESC)
  // becomes that key with Alt.
  void Expire(std::int64_t nowMs, bool force, KeyQueue& out);
  bool LoneEsc() const { return state_ == State::kEsc; }
  // True while the bytes so far are waiting for Expire to say what they were.
  bool Undecided() const;
  std::int64_t EscDeadline() const { return escAt_ + kLoneEscMs; }

 private:
  enum class State { kGround, kEsc, kAltEsc, kCsi, kCsiBracket, kSs3 };
  void StartSequence(State state);
  void FeedGround(std::uint8_t byte, std::int64_t nowMs, KeyQueue& out);
  void FeedAfterEsc(std::uint8_t byte, std::int64_t nowMs, KeyQueue& out);
  // The steps inside a sequence: false when the byte cannot belong to it.
  bool FeedCsi(std::uint8_t byte, KeyQueue& out);
  void TakeParameterByte(std::uint8_t byte);  // of the numbers and separators before the final
  bool FeedCsiBracket(std::uint8_t byte, KeyQueue& out);
  bool FeedSs3(std::uint8_t byte, KeyQueue& out);
  void FinishCsi(std::uint8_t final, KeyQueue& out);

  State state_ = State::kGround;
  std::int64_t escAt_ = 0;
  int firstParam_ = -1;  // the first number of the sequence, -1 when there is none
  bool inFirstParam_ = true;
  std::size_t length_ = 0;
};

}  // namespace vorn
