// A file layer that hands every call on to another one: the base of the test layers that watch or
// change a few calls and leave the rest as the inner layer answers them. Allocate, Reserve,
// ShareReads, NextData and NextHole keep the interface's own answers (not supported, no holes), so
// a layer built on this one changes what the copy and the search do only where it says so.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/files.h"

namespace vorn {

class ForwardingFiles : public FileLayer {
 public:
  explicit ForwardingFiles(FileLayer& inner) : inner_(inner) {}

  void NoteTypedName(std::string_view typed) override { inner_.NoteTypedName(typed); }
  ShortText TypedSpelling(const ShortText& name) override { return inner_.TypedSpelling(name); }
  void BeginOperation() override { inner_.BeginOperation(); }
  void EndOperation() override { inner_.EndOperation(); }
  int Open(const ShortText& name, OpenMode mode, FileHandle& handle) override {
    return inner_.Open(name, mode, handle);
  }
  int OpenOrCreate(const ShortText& name, FileHandle& handle) override {
    return inner_.OpenOrCreate(name, handle);
  }
  int Seek(FileHandle h, std::int64_t offset) override { return inner_.Seek(h, offset); }
  int ReadByte(FileHandle h, std::uint8_t& byte) override { return inner_.ReadByte(h, byte); }
  int Read(FileHandle h, void* buffer, std::int64_t count, std::int64_t& moved) override {
    return inner_.Read(h, buffer, count, moved);
  }
  int Write(FileHandle h, const void* buffer, std::int64_t count, std::int64_t& moved) override {
    return inner_.Write(h, buffer, count, moved);
  }
  int Size(FileHandle h, std::int64_t& size) override { return inner_.Size(h, size); }
  int Position(FileHandle h, std::int64_t& position) override {
    return inner_.Position(h, position);
  }
  int Truncate(FileHandle h) override { return inner_.Truncate(h); }
  int Close(FileHandle h) override { return inner_.Close(h); }
  int IdentifyOpen(FileHandle h, FileIdentity& identity) override {
    return inner_.IdentifyOpen(h, identity);
  }
  int Lock(FileHandle h, int waitMilliseconds) override { return inner_.Lock(h, waitMilliseconds); }
  int Unlock(FileHandle h) override { return inner_.Unlock(h); }
  int GrowTo(FileHandle h, std::int64_t size) override { return inner_.GrowTo(h, size); }
  int AppendWrites(FileHandle h, bool appending) override {
    return inner_.AppendWrites(h, appending);
  }
  int FindWrittenData(FileHandle h, std::int64_t from, std::int64_t count, bool& found) override {
    return inner_.FindWrittenData(h, from, count, found);
  }
  int FindFirst(const ShortText& name, FoundEntry& entry) override {
    return inner_.FindFirst(name, entry);
  }
  int Identify(const ShortText& name, FileIdentity& identity) override {
    return inner_.Identify(name, identity);
  }
  int FindHostDirectory(std::string_view hostPath) override {
    return inner_.FindHostDirectory(hostPath);
  }
  int CurrentDirectory(ShortText& path) override { return inner_.CurrentDirectory(path); }
  int ChangeDirectory(const ShortText& path) override { return inner_.ChangeDirectory(path); }
  int MakeDirectory(const ShortText& path) override { return inner_.MakeDirectory(path); }

 protected:
  FileLayer& inner_;
};

}  // namespace vorn
