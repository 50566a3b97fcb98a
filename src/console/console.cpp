/*
 * Keeps a fixed-size text screen in memory and passes changes to it on to a renderer. The writing
 * calls split text at the right edge, place each piece in the model, then tell the renderer, so
 * the two advance in step. Keys come from a separate source, and pending output is flushed before
 * a blocking read. Once a listing starts, the screen moves to a second renderer while the list's
 * lines go through their own paced output, and from then on ticks and flushes serve both.
 */
#include "console/console.h"

#include <algorithm>
#include <charconv>

#include "console/console_internal.h"
#include "console/keys.h"

namespace vorn {

namespace {

// The screen shown to a reader of messages (a script's standard error): the empty rows a message
// begins with, when nothing stands before them, are left out.
class FromFirstText final : public Renderer {
 public:
  explicit FromFirstText(std::unique_ptr<Renderer> shown) : shown_(std::move(shown)) {}
  void Put(const ScreenModel& screen, int column, int row, std::string_view bytes) override {
    started_ = true;
    shown_->Put(screen, column, row, bytes);
  }
  // The model still moves to the next row when this is held back, so row numbers passed on later
  // count the empty rows left out here.
  void RowEnding(const ScreenModel& screen, bool willScroll) override {
    if (started_) shown_->RowEnding(screen, willScroll);
  }
  void CursorMoved(const ScreenModel& screen, int fromRow) override {
    shown_->CursorMoved(screen, fromRow);
  }
  void ClearedToEnd(const ScreenModel& screen) override { shown_->ClearedToEnd(screen); }
  void Tick(const ScreenModel& screen) override { shown_->Tick(screen); }
  void Flush(const ScreenModel& screen) override { shown_->Flush(screen); }
  void Echoed(const ScreenModel& screen) override { shown_->Echoed(screen); }
  void SearchProgress(const ScreenModel& screen, std::int64_t done, std::int64_t total) override {
    shown_->SearchProgress(screen, done, total);
  }

 private:
  std::unique_ptr<Renderer> shown_;
  bool started_ = false;
};

}  // namespace

ScreenModel::ScreenModel() : rows_(kConsoleRows) {}

std::string ScreenModel::RowText(int row) const {
  if (row < 1 || row > kConsoleRows) return {};
  return rows_[Slot(row)];
}

bool ScreenModel::Place(std::string_view bytes) {
  std::string& text = rows_[Slot(row_)];
  std::size_t at = static_cast<std::size_t>(column_ - 1);
  if (text.size() < at) text.resize(at, ' ');  // a gap left by a move reads as blanks
  // Bytes overwrite what the row already holds and the rest extends it: with "abcdef" and the
  // cursor at column 5, "XYZ" replaces "ef" with "XY", appends "Z" and leaves the column at 8.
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
  // The slot of the old row 1 is emptied before top_ moves past it, because after the move that
  // same slot is row 25: with top_ going from 0 to 1, row 25 maps to (1 + 24) % 25 = 0.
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
  std::unique_ptr<Renderer> listingRows;
  std::unique_ptr<OutputSink> listSink;
  // Built on *listSink, so it is declared after it and therefore destroyed before it.
  std::unique_ptr<PacedOutput> list;  // while the run lists its hits
  Clock listClock = CoarseMillis;

  void Tick() {
    renderer->Tick(screen);
    if (list) list->Tick();
  }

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
      // At column 1 of row 1 there is no cell before the cursor, so nothing changes.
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
  // The hook gets the Impl's heap address, which stays the same for as long as the Console holds
  // it.
  impl_->keys->SetWaitHook([](void* context) { static_cast<Impl*>(context)->Tick(); }, impl_.get());
}

Console::~Console() {
  try {
    Flush();
  } catch (...) {
    // Nothing can be reported from here; the run's end has flushed already when it could.
  }
}

void Console::SetListingOutputs(std::unique_ptr<Renderer> rows, std::unique_ptr<OutputSink> list,
                                std::int64_t (*clock)()) {
  impl_->listingRows = std::move(rows);
  impl_->listSink = std::move(list);
  impl_->listClock = clock != nullptr ? clock : CoarseMillis;
}

void Console::StartListing() {
  Impl& im = *impl_;
  if (im.list || !im.listingRows || !im.listSink) return;
  // What the old renderer still holds must go out now, since the next line destroys it. A second
  // call never gets here, because list is set by then.
  im.renderer->Flush(im.screen);
  im.renderer = std::make_unique<FromFirstText>(std::move(im.listingRows));
  im.list = std::make_unique<PacedOutput>(*im.listSink, im.listClock);
}

void Console::WriteListLine(std::string_view line) {
  Impl& im = *impl_;
  if (!im.list) {
    Write(line);
    WriteLine();
    return;
  }
  im.list->Append(line);
  im.list->Append('\n');
  im.list->Tick();
}

void Console::Write(std::string_view text) {
  Impl& im = *impl_;
  while (!text.empty()) {
    // At column 78 room is 3, so "abcde" places "abc", ends the row and puts "de" at column 1 of
    // the next. A row filled exactly is ended at once, so the cursor never rests past column 80
    // and room is at least 1.
    const int room = kConsoleColumns - im.screen.Column() + 1;
    std::string_view piece = text.substr(0, static_cast<std::size_t>(room));
    text.remove_prefix(piece.size());
    // Taken before Place advances the cursor, as the renderer needs to know where the piece began.
    int column = im.screen.Column();
    int row = im.screen.Row();
    bool full = im.screen.Place(piece);
    im.renderer->Put(im.screen, column, row, piece);
    if (full) im.EndRow();
  }
  im.Tick();
}

void Console::WriteChar(std::uint8_t byte) {
  char c = static_cast<char>(byte);
  Write(std::string_view(&c, 1));
}

void Console::WriteNumber(std::int64_t value, int width) {
  // The longest 64-bit value takes 20 characters with its sign, so the conversion always fits. A
  // number longer than width is written whole, without padding.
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
  impl_->Tick();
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
  // Lets a loop that only polls for keys still get held-back output written in time.
  impl_->Tick();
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
  // A lambda without captures, so that it converts to the plain function pointer the key source
  // takes; the console travels as context.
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
  if (impl_->list) impl_->list->Flush();
}

void Console::PassSearchProgress(std::int64_t done, std::int64_t total) {
  // Restarts the count that the inline SearchProgress runs down, so the renderer hears of the 32nd
  // call, the 64th and so on.
  progressCountdown_ = kProgressStride;
  impl_->renderer->SearchProgress(impl_->screen, done, total);
}

const ScreenModel& Console::Screen() const {
  return impl_->screen;
}

}  // namespace vorn
