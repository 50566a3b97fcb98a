#include "console/console.h"

#include <algorithm>
#include <charconv>

#include "console/keys.h"

namespace vorn {

ScreenModel::ScreenModel() : rows_(kConsoleRows) {}

std::string ScreenModel::RowText(int row) const {
  if (row < 1 || row > kConsoleRows) return {};
  return rows_[Slot(row)];
}

bool ScreenModel::Place(std::string_view bytes) {
  std::string& text = rows_[Slot(row_)];
  std::size_t at = static_cast<std::size_t>(column_ - 1);
  if (text.size() < at) text.resize(at, ' ');  // a gap left by a move reads as blanks
  std::size_t overlap = std::min(bytes.size(), text.size() - at);
  text.replace(at, overlap, bytes.data(), overlap);
  text.append(bytes.substr(overlap));
  column_ += static_cast<int>(bytes.size());
  return column_ > kConsoleColumns;
}

bool ScreenModel::NewRow() {
  column_ = 1;
  if (row_ < kConsoleRows) {
    ++row_;
    return false;
  }
  rows_[top_].clear();
  top_ = (top_ + 1) % rows_.size();
  return true;
}

void ScreenModel::MoveTo(int column, int row) {
  column_ = std::clamp(column, 1, kConsoleColumns);
  row_ = std::clamp(row, 1, kConsoleRows);
}

void ScreenModel::ClearToEnd() {
  std::string& text = rows_[Slot(row_)];
  std::size_t at = static_cast<std::size_t>(column_ - 1);
  if (text.size() > at) text.resize(at);
}

struct Console::Impl {
  ScreenModel screen;
  std::unique_ptr<Renderer> renderer;
  std::unique_ptr<KeySource> keys;

  void EndRow() {
    renderer->RowEnding(screen, screen.Row() == kConsoleRows);
    screen.NewRow();
  }

  // Backspace while a line is typed: the cell before the cursor (the last column of the row
  // above when the cursor stands at column 1) is emptied and the cursor stays on it.
  void EraseBack() {
    int column = screen.Column();
    int row = screen.Row();
    if (column > 1) {
      --column;
    } else if (row > 1) {
      column = kConsoleColumns;
      --row;
    } else {
      return;
    }
    int from = screen.Row();
    screen.MoveTo(column, row);
    renderer->CursorMoved(screen, from);
    screen.ClearToEnd();
    renderer->ClearedToEnd(screen);
  }
};

Console::Console(std::unique_ptr<Renderer> renderer, std::unique_ptr<KeySource> keys)
    : impl_(std::make_unique<Impl>()) {
  impl_->renderer = std::move(renderer);
  impl_->keys = std::move(keys);
  impl_->keys->SetWaitHook(
      [](void* context) {
        Impl& im = *static_cast<Impl*>(context);
        im.renderer->Tick(im.screen);
      },
      impl_.get());
}

Console::~Console() {
  try {
    Flush();
  } catch (...) {
    // Nothing can be reported from here; the run's end has flushed already when it could.
  }
}

void Console::Write(std::string_view text) {
  Impl& im = *impl_;
  while (!text.empty()) {
    const int room = kConsoleColumns - im.screen.Column() + 1;
    std::string_view piece = text.substr(0, static_cast<std::size_t>(room));
    text.remove_prefix(piece.size());
    int column = im.screen.Column();
    int row = im.screen.Row();
    bool full = im.screen.Place(piece);
    im.renderer->Put(im.screen, column, row, piece);
    if (full) im.EndRow();
  }
  im.renderer->Tick(im.screen);
}

void Console::WriteChar(std::uint8_t byte) {
  char c = static_cast<char>(byte);
  Write(std::string_view(&c, 1));
}

void Console::WriteNumber(std::int64_t value, int width) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, value);
  std::size_t length = static_cast<std::size_t>(result.ptr - digits);
  if (width > 0 && static_cast<std::size_t>(width) > length) {
    Write(std::string(static_cast<std::size_t>(width) - length, ' '));
  }
  Write(std::string_view(digits, length));
}

void Console::WriteLine() {
  impl_->EndRow();
  impl_->renderer->Tick(impl_->screen);
}

int Console::Column() const {
  return impl_->screen.Column();
}
int Console::Row() const {
  return impl_->screen.Row();
}

void Console::MoveTo(int column, int row) {
  int from = impl_->screen.Row();
  impl_->screen.MoveTo(column, row);
  impl_->renderer->CursorMoved(impl_->screen, from);
}

void Console::ClearToEndOfLine() {
  impl_->screen.ClearToEnd();
  impl_->renderer->ClearedToEnd(impl_->screen);
}

bool Console::KeyWaiting() {
  bool waiting = impl_->keys->KeyWaiting();
  impl_->renderer->Tick(impl_->screen);
  return waiting;
}

std::uint8_t Console::ReadKey() {
  impl_->keys->WaitComing();
  Flush();
  return impl_->keys->ReadKey();
}

ShortText Console::ReadLine() {
  impl_->keys->WaitComing();
  Flush();
  auto echo = [](void* context, std::uint8_t byte) {
    auto* console = static_cast<Console*>(context);
    if (byte == kBackspaceKey) {
      console->impl_->EraseBack();
    } else {
      console->WriteChar(byte);
    }
    console->impl_->renderer->Echoed(console->impl_->screen);
  };
  return impl_->keys->ReadLine(echo, this);
}

void Console::Flush() {
  impl_->renderer->Flush(impl_->screen);
}

void Console::PassSearchProgress(std::int64_t done, std::int64_t total) {
  progressCountdown_ = kProgressStride;
  impl_->renderer->SearchProgress(impl_->screen, done, total);
}

const ScreenModel& Console::Screen() const {
  return impl_->screen;
}

}  // namespace vorn
