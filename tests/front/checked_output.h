#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "support/forwarding_files.h"
#include "util/short_text.h"

namespace vorn::test {

// Text at an offset of a file that is zeros everywhere else.
struct Marker {
  std::int64_t at;
  std::string text;
};

// The file layer of a drive, except for one output file: what the run writes into it is compared
// with what it should hold (zeros with the markers), byte by byte, and not kept, so that a copy
// of gigabytes costs no disk. The file itself is created (empty) and closed through the drive;
// its size, the position in it and the stretches a test asks to keep are tracked here.
class CheckedOutput final : public ForwardingFiles {
 public:
  CheckedOutput(FileLayer& inner, std::string_view name, std::vector<Marker> image)
      : ForwardingFiles(inner), name_(name), image_(std::move(image)) {}

  // Keeps the bytes written into [at, at + count), for BytesKept.
  void Keep(std::int64_t at, std::int64_t count) {
    kept_.push_back({at, std::string(static_cast<std::size_t>(count), '\0')});
  }
  // The kept stretch at at, as far as the file reaches.
  std::string BytesKept(std::int64_t at) const {
    for (const Marker& stretch : kept_) {
      if (stretch.at == at) {
        const std::int64_t within = std::clamp<std::int64_t>(size_ - at, 0, stretch.text.size());
        return stretch.text.substr(0, static_cast<std::size_t>(within));
      }
    }
    return "(not kept)";
  }
  bool Opened() const { return opened_; }
  std::int64_t Size() const { return size_; }
  std::int64_t Mismatches() const { return mismatches_; }
  std::int64_t FirstMismatch() const { return firstMismatch_; }

  int Open(const ShortText& name, OpenMode mode, FileHandle& handle) override {
    const int status = inner_.Open(name, mode, handle);
    if (status == 0 && IsOutput(name)) Track(handle);
    return status;
  }
  int OpenOrCreate(const ShortText& name, FileHandle& handle) override {
    const int status = inner_.OpenOrCreate(name, handle);
    if (status == 0 && IsOutput(name)) Track(handle);
    return status;
  }
  int Seek(FileHandle handle, std::int64_t offset) override {
    if (!Tracked(handle)) return inner_.Seek(handle, offset);
    position_ = offset;
    return 0;
  }
  int Write(FileHandle handle, const void* buffer, std::int64_t count,
            std::int64_t& moved) override {
    if (!Tracked(handle)) return inner_.Write(handle, buffer, count, moved);
    Check(static_cast<const char*>(buffer), count);
    position_ += count;
    size_ = std::max(size_, position_);
    moved = count;
    return 0;
  }
  int Size(FileHandle handle, std::int64_t& size) override {
    if (!Tracked(handle)) return inner_.Size(handle, size);
    size = size_;
    return 0;
  }
  int Position(FileHandle handle, std::int64_t& position) override {
    if (!Tracked(handle)) return inner_.Position(handle, position);
    position = position_;
    return 0;
  }
  int Truncate(FileHandle handle) override {
    if (!Tracked(handle)) return inner_.Truncate(handle);
    size_ = position_;
    return 0;
  }
  int Close(FileHandle handle) override {
    if (Tracked(handle)) tracked_ = FileHandle{};
    return inner_.Close(handle);
  }

 private:
  // The name as the program hands it on, with or without a path in front.
  bool IsOutput(const ShortText& name) const {
    const std::string_view text = name.view();
    return text.size() >= name_.size() && text.substr(text.size() - name_.size()) == name_ &&
           (text.size() == name_.size() || text[text.size() - name_.size() - 1] == '\\');
  }
  void Track(FileHandle handle) {
    tracked_ = handle;
    opened_ = true;
    position_ = 0;
    std::int64_t found = 0;
    size_ = inner_.Size(handle, found) == 0 ? found : 0;
  }
  bool Tracked(FileHandle handle) const { return tracked_.valid() && handle.slot == tracked_.slot; }

  // The bytes written at position_ against the image: zeros compared a block at a time, each
  // marker's bytes one by one; the stretches kept are copied.
  void Check(const char* bytes, std::int64_t count) {
    static const char kZeros[65536] = {};
    const std::int64_t end = position_ + count;
    for (std::int64_t at = position_; at < end;) {
      std::int64_t next = std::min<std::int64_t>(end, at + sizeof kZeros);
      const Marker* inside = nullptr;
      for (const Marker& marker : image_) {
        const std::int64_t markerEnd = marker.at + static_cast<std::int64_t>(marker.text.size());
        if (marker.at <= at && at < markerEnd) inside = &marker;
        if (marker.at > at) next = std::min(next, marker.at);
      }
      if (inside != nullptr) {
        next = std::min<std::int64_t>(next,
                                      inside->at + static_cast<std::int64_t>(inside->text.size()));
        for (std::int64_t i = at; i < next; ++i) {
          Compare(i,
                  bytes[i - position_] == inside->text[static_cast<std::size_t>(i - inside->at)]);
        }
      } else if (std::memcmp(bytes + (at - position_), kZeros,
                             static_cast<std::size_t>(next - at)) != 0) {
        for (std::int64_t i = at; i < next; ++i) Compare(i, bytes[i - position_] == 0);
      }
      at = next;
    }
    for (Marker& stretch : kept_) {
      const std::int64_t from = std::max(stretch.at, position_);
      const std::int64_t to =
          std::min(stretch.at + static_cast<std::int64_t>(stretch.text.size()), end);
      if (from < to) {
        std::memcpy(stretch.text.data() + (from - stretch.at), bytes + (from - position_),
                    static_cast<std::size_t>(to - from));
      }
    }
  }
  void Compare(std::int64_t at, bool same) {
    if (!same && mismatches_++ == 0) firstMismatch_ = at;
  }

  std::string name_;
  std::vector<Marker> image_;
  FileHandle tracked_;
  bool opened_ = false;
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
  std::int64_t mismatches_ = 0;
  std::int64_t firstMismatch_ = -1;
  std::vector<Marker> kept_;
};

}  // namespace vorn::test
