#include "console/key_decoder.h"

namespace vorn {

void KeyQueue::Push(std::uint8_t key) {
  if (count_ == kCapacity) return;
  keys_[(first_ + count_) % kCapacity] = key;
  ++count_;
}

void KeyQueue::PushExtended(std::uint8_t code) {
  if (count_ + 2 > kCapacity) return;
  Push(0);
  Push(code);
}

std::uint8_t KeyQueue::Pop() {
  std::uint8_t key = keys_[first_];
  first_ = (first_ + 1) % kCapacity;
  --count_;
  return key;
}

namespace {

constexpr std::size_t kMaxSequence = 32;  // longer sequences are cut off as one key

std::uint8_t CodeForLetter(std::uint8_t final) {
  using namespace key_code;
  switch (final) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'E':
      return kCenter;
    case 'F':
      return kEnd;
    case 'H':
      return kHome;
    case 'P':
      return kF1;
    case 'Q':
      return kF2;
    case 'R':
      return kF3;
    case 'S':
      return kF4;
    case 'Z':
      return kBackTab;
    default:
      return kOther;
  }
}

std::uint8_t CodeForTilde(int number) {
  using namespace key_code;
  switch (number) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kInsert;
    case 3:
      return kDelete;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPageUp;
    case 6:
      return kPageDown;
    case 11:
      return kF1;
    case 12:
      return kF2;
    case 13:
      return kF3;
    case 14:
      return kF4;
    case 15:
      return kF5;
    case 17:
      return kF6;
    case 18:
      return kF7;
    case 19:
      return kF8;
    case 20:
      return kF9;
    case 21:
      return kF10;
    case 23:
      return kF11;
    case 24:
      return kF12;
    default:
      return kOther;
  }
}

}  // namespace

void KeyDecoder::FinishCsi(std::uint8_t final, KeyQueue& out) {
  out.PushExtended(final == '~' ? CodeForTilde(firstParam_) : CodeForLetter(final));
  state_ = State::kGround;
}

void KeyDecoder::Feed(std::uint8_t byte, std::int64_t nowMs, KeyQueue& out) {
  switch (state_) {
    case State::kGround:
      if (byte == 27) {
        state_ = State::kEsc;
        escAt_ = nowMs;
      } else {
        out.Push(byte == 10 ? 13 : byte);
      }
      return;
    case State::kEsc:
      if (byte == '[' || byte == 'O') {
        state_ = byte == '[' ? State::kCsi : State::kSs3;
        firstParam_ = -1;
        inFirstParam_ = true;
        length_ = 0;
        return;
      }
      // Esc, then a key of its own (Esc typed twice, or Alt with a key).
      out.Push(27);
      state_ = State::kGround;
      Feed(byte, nowMs, out);
      return;
    case State::kCsi:
      if (length_ == 0 && byte == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
        state_ = State::kCsiBracket;
        return;
      }
      if (byte >= 0x20 && byte <= 0x3F) {
        if (++length_ > kMaxSequence) {
          out.PushExtended(key_code::kOther);
          state_ = State::kGround;
        } else if (inFirstParam_ && byte >= '0' && byte <= '9') {
          int digit = byte - '0';
          firstParam_ = firstParam_ < 0
                            ? digit
                            : (firstParam_ < 1000 ? firstParam_ * 10 + digit : firstParam_);
        } else {
          inFirstParam_ = false;
        }
        return;
      }
      if (byte >= 0x40 && byte <= 0x7E) {
        FinishCsi(byte, out);
        return;
      }
      break;  // a byte that cannot belong to the sequence
    case State::kCsiBracket:
      if (byte >= 0x40 && byte <= 0x7E) {
        out.PushExtended(byte >= 'A' && byte <= 'E'
                             ? static_cast<std::uint8_t>(key_code::kF1 + (byte - 'A'))
                             : key_code::kOther);
        state_ = State::kGround;
        return;
      }
      break;
    case State::kSs3:
      if (byte >= 0x20 && byte <= 0x7E) {
        out.PushExtended(CodeForLetter(byte));
        state_ = State::kGround;
        return;
      }
      break;
  }
  // The sequence broke off: it counts as one key, and the byte is read afresh.
  out.PushExtended(key_code::kOther);
  state_ = State::kGround;
  Feed(byte, nowMs, out);
}

void KeyDecoder::Expire(std::int64_t nowMs, bool force, KeyQueue& out) {
  if (state_ == State::kEsc && (force || nowMs >= EscDeadline())) {
    out.Push(27);
    state_ = State::kGround;
  }
}

}  // namespace vorn
