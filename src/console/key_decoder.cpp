#include "console/key_decoder.h"

#include <string_view>

#include "console/keys.h"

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

// The final byte of ESC [ x or ESC O x for the cursor keys, Home and End, F1 to F4 and Shift+Tab.
struct LetterKey {
  char final;
  std::uint8_t code;
};
constexpr LetterKey kLetterKeys[] = {
    {'A', key_code::kUp},   {'B', key_code::kDown},   {'C', key_code::kRight},
    {'D', key_code::kLeft}, {'E', key_code::kCenter}, {'F', key_code::kEnd},
    {'H', key_code::kHome}, {'P', key_code::kF1},     {'Q', key_code::kF2},
    {'R', key_code::kF3},   {'S', key_code::kF4},     {'Z', key_code::kBackTab},
};

// The number of ESC [ n ~ for the editing keys and F1 to F12, as the terminals in use send them
// (Home and End have two numbers each; 16 and 22 are no key's).
struct TildeKey {
  int number;
  std::uint8_t code;
};
constexpr TildeKey kTildeKeys[] = {
    {1, key_code::kHome},   {2, key_code::kInsert},   {3, key_code::kDelete}, {4, key_code::kEnd},
    {5, key_code::kPageUp}, {6, key_code::kPageDown}, {7, key_code::kHome},   {8, key_code::kEnd},
    {11, key_code::kF1},    {12, key_code::kF2},      {13, key_code::kF3},    {14, key_code::kF4},
    {15, key_code::kF5},    {17, key_code::kF6},      {18, key_code::kF7},    {19, key_code::kF8},
    {20, key_code::kF9},    {21, key_code::kF10},     {23, key_code::kF11},   {24, key_code::kF12},
};
constexpr int kLastTildeNumber = 24;

constexpr std::array<std::uint8_t, 128> MakeLetterCodes() {
  std::array<std::uint8_t, 128> codes{};
  for (auto& code : codes) code = key_code::kOther;
  for (const LetterKey& key : kLetterKeys) codes[static_cast<std::uint8_t>(key.final)] = key.code;
  return codes;
}

constexpr std::array<std::uint8_t, kLastTildeNumber + 1> MakeTildeCodes() {
  std::array<std::uint8_t, kLastTildeNumber + 1> codes{};
  for (auto& code : codes) code = key_code::kOther;
  for (const TildeKey& key : kTildeKeys) codes[static_cast<std::size_t>(key.number)] = key.code;
  return codes;
}

constexpr std::array<std::uint8_t, 128> kLetterCodes = MakeLetterCodes();
constexpr std::array<std::uint8_t, kLastTildeNumber + 1> kTildeCodes = MakeTildeCodes();

std::uint8_t CodeForLetter(std::uint8_t final) {
  return final < kLetterCodes.size() ? kLetterCodes[final] : key_code::kOther;
}

// number is -1 when the sequence has none.
std::uint8_t CodeForTilde(int number) {
  return number >= 0 && number <= kLastTildeNumber ? kTildeCodes[static_cast<std::size_t>(number)]
                                                   : key_code::kOther;
}

// Alt with a key, from the byte the key sends: the PC keyboard's scan code of that key where
// it has one (a shifted symbol takes its key's code), else kOther. Alt+] would be 27: kOther.
constexpr std::array<std::uint8_t, 256> MakeAltCodes() {
  std::array<std::uint8_t, 256> codes{};
  for (auto& code : codes) code = key_code::kOther;
  auto row = [&codes](std::string_view keys, std::uint8_t first) {
    for (char key : keys) {
      auto at = static_cast<std::uint8_t>(key);
      codes[at] = first;
      if (key >= 'a' && key <= 'z') codes[at - 32] = first;
      ++first;
    }
  };
  row("qwertyuiop[", 16);
  row("asdfghjkl;'`", 30);
  row("\\zxcvbnm,./", 43);
  row("1234567890-=", 120);
  row("!@#$%^&*()_+", 120);
  row("{", 26);
  row(":\"~", 39);
  row("|", 43);
  row("<>?", 51);
  codes[']'] = codes['}'] = key_code::kOther;
  codes[kEscKey] = 1;
  codes[kBackspaceKey] = codes[kDeleteByte] = 14;
  codes['\t'] = 165;
  codes[kEnterKey] = codes['\n'] = 28;
  codes[' '] = 57;
  return codes;
}

constexpr std::array<std::uint8_t, 256> kAltCodes = MakeAltCodes();

}  // namespace

std::uint8_t AltCode(std::uint8_t byte) {
  return kAltCodes[byte];
}

void KeyDecoder::FinishCsi(std::uint8_t final, KeyQueue& out) {
  out.PushExtended(final == '~' ? CodeForTilde(firstParam_) : CodeForLetter(final));
  state_ = State::kGround;
}

void KeyDecoder::StartSequence(State state) {
  state_ = state;
  firstParam_ = -1;
  inFirstParam_ = true;
  length_ = 0;
}

void KeyDecoder::FeedGround(std::uint8_t byte, std::int64_t nowMs, KeyQueue& out) {
  if (byte == kEscKey) {
    state_ = State::kEsc;
    escAt_ = nowMs;
  } else {
    out.Push(byte == '\n' ? kEnterKey : byte);
  }
}

void KeyDecoder::FeedAfterEsc(std::uint8_t byte, std::int64_t nowMs, KeyQueue& out) {
  if (nowMs >= EscDeadline()) {  // came too late to be sent with the ESC: a key of its own
    Expire(nowMs, true, out);
    Feed(byte, nowMs, out);
    return;
  }
  if (byte == '[' || byte == 'O') {
    // After ESC ESC this is the sequence of a key pressed with Alt: read as that key.
    StartSequence(byte == '[' ? State::kCsi : State::kSs3);
    return;
  }
  if (state_ == State::kEsc && byte == kEscKey) {
    state_ = State::kAltEsc;  // Alt+Esc, or the start of an Alt+arrow
    return;
  }
  const bool afterAltEsc = state_ == State::kAltEsc;
  state_ = State::kGround;
  if (afterAltEsc) {
    out.PushExtended(AltCode(kEscKey));
    Feed(byte, nowMs, out);
    return;
  }
  out.PushExtended(AltCode(byte));
}

bool KeyDecoder::FeedCsi(std::uint8_t byte, KeyQueue& out) {
  if (length_ == 0 && byte == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
    state_ = State::kCsiBracket;
    return true;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    FinishCsi(byte, out);
    return true;
  }
  if (byte < 0x20 || byte > 0x3F) return false;
  if (++length_ > kMaxSequence) {
    out.PushExtended(key_code::kOther);
    state_ = State::kGround;
  } else {
    TakeParameterByte(byte);
  }
  return true;
}

void KeyDecoder::TakeParameterByte(std::uint8_t byte) {
  if (!inFirstParam_ || byte < '0' || byte > '9') {
    inFirstParam_ = false;
    return;
  }
  const int digit = byte - '0';
  if (firstParam_ < 0) {
    firstParam_ = digit;
  } else if (firstParam_ < 1000) {  // big enough to be no key's number
    firstParam_ = firstParam_ * 10 + digit;
  }
}

bool KeyDecoder::FeedCsiBracket(std::uint8_t byte, KeyQueue& out) {
  if (byte < 0x40 || byte > 0x7E) return false;
  out.PushExtended(byte >= 'A' && byte <= 'E'
                       ? static_cast<std::uint8_t>(key_code::kF1 + (byte - 'A'))
                       : key_code::kOther);
  state_ = State::kGround;
  return true;
}

bool KeyDecoder::FeedSs3(std::uint8_t byte, KeyQueue& out) {
  if (byte < 0x20 || byte > 0x7E) return false;
  out.PushExtended(CodeForLetter(byte));
  state_ = State::kGround;
  return true;
}

void KeyDecoder::Feed(std::uint8_t byte, std::int64_t nowMs, KeyQueue& out) {
  bool taken = true;
  switch (state_) {
    case State::kGround:
      FeedGround(byte, nowMs, out);
      break;
    case State::kEsc:
    case State::kAltEsc:
      FeedAfterEsc(byte, nowMs, out);
      break;
    case State::kCsi:
      taken = FeedCsi(byte, out);
      break;
    case State::kCsiBracket:
      taken = FeedCsiBracket(byte, out);
      break;
    case State::kSs3:
      taken = FeedSs3(byte, out);
      break;
  }
  if (taken) return;
  // The sequence broke off: it counts as one key, and the byte is read afresh.
  out.PushExtended(key_code::kOther);
  state_ = State::kGround;
  Feed(byte, nowMs, out);
}

bool KeyDecoder::Undecided() const {
  return state_ == State::kEsc || state_ == State::kAltEsc ||
         (state_ == State::kCsi && length_ == 0) || state_ == State::kSs3;
}

void KeyDecoder::Expire(std::int64_t nowMs, bool force, KeyQueue& out) {
  if (!Undecided() || (!force && nowMs < EscDeadline())) return;
  // What came so far was all the terminal sent: Esc, or Alt with the one key after it.
  switch (state_) {
    case State::kEsc:
      out.Push(kEscKey);
      break;
    case State::kAltEsc:
      out.PushExtended(AltCode(kEscKey));
      break;
    case State::kCsi:
      out.PushExtended(AltCode('['));
      break;
    default:
      out.PushExtended(AltCode('O'));
      break;
  }
  state_ = State::kGround;
}

}  // namespace vorn
