// ShortText: the byte string of 0 to 255 bytes that carries every name, item, request and message.
// Positions are counted from 1 where an operation takes a position; storing a longer value keeps
// its first 255 bytes. Bytes are code page 1252; nothing here interprets them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn {

class ShortText {
 public:
  static constexpr std::size_t kCapacity = 255;

  constexpr ShortText() noexcept {}
  ShortText(std::string_view text) noexcept { Assign(text); }  // NOLINT: implicit on purpose
  ShortText(const char* text) noexcept : ShortText(std::string_view(text)) {}  // NOLINT

  std::size_t size() const noexcept { return length_; }
  bool empty() const noexcept { return length_ == 0; }
  const char* data() const noexcept { return bytes_.data(); }
  std::string_view view() const noexcept { return {bytes_.data(), length_}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const noexcept { return view(); }  // NOLINT

  // 1-based access; position must lie in 1..size().
  unsigned char At(std::size_t position) const noexcept {
    return static_cast<unsigned char>(bytes_[position - 1]);
  }
  void SetAt(std::size_t position, unsigned char byte) noexcept {
    bytes_[position - 1] = static_cast<char>(byte);
  }

  // Characters position..position+count-1 (1-based), clipped to the text.
  ShortText Sub(std::size_t position, std::size_t count) const noexcept {
    if (position < 1 || position > length_) return {};
    return ShortText(view().substr(position - 1, count));
  }

  void Assign(std::string_view text) noexcept {
    length_ = static_cast<std::uint8_t>(text.size() < kCapacity ? text.size() : kCapacity);
    text.copy(bytes_.data(), length_);
  }
  ShortText& Append(std::string_view text) noexcept {
    std::size_t room = kCapacity - length_;
    std::size_t n = text.size() < room ? text.size() : room;
    text.copy(bytes_.data() + length_, n);
    length_ = static_cast<std::uint8_t>(length_ + n);
    return *this;
  }
  ShortText& Append(char byte) noexcept {
    if (length_ < kCapacity) bytes_[length_++] = byte;
    return *this;
  }
  ShortText& operator+=(std::string_view text) noexcept { return Append(text); }
  ShortText& operator+=(const ShortText& text) noexcept { return Append(text.view()); }
  ShortText& operator+=(char byte) noexcept { return Append(byte); }
  // A string literal would otherwise fit both the view and the ShortText overloads.
  ShortText& operator+=(const char* text) noexcept { return Append(std::string_view(text)); }

  friend ShortText operator+(ShortText left, std::string_view right) noexcept {
    return left.Append(right);
  }
  friend ShortText operator+(ShortText left, const ShortText& right) noexcept {
    return left.Append(right.view());
  }
  friend ShortText operator+(ShortText left, char right) noexcept { return left.Append(right); }
  friend ShortText operator+(ShortText left, const char* right) noexcept {
    return left.Append(std::string_view(right));
  }
  friend bool operator==(const ShortText& a, const ShortText& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const ShortText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const ShortText& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }

 private:
  std::uint8_t length_ = 0;
  // Only the first length_ bytes are ever read: texts are made and copied all the time, and
  // clearing the rest each time would cost more than the work they carry.
  std::array<char, kCapacity> bytes_;
};

}  // namespace vorn
