#include "console/stream_renderer.h"

namespace vorn {

StreamRenderer::StreamRenderer(std::unique_ptr<OutputSink> sink, Clock clock)
    : sink_(std::move(sink)), out_(*sink_, clock) {}

void StreamRenderer::Put(const ScreenModel&, int, int, std::string_view) {
  // The row is written when it ends; until then the model holds it.
}

void StreamRenderer::EndRow(std::string_view text) {
  if (text.size() > written_) out_.Append(text.substr(written_));
  out_.Append('\n');
  written_ = 0;
}

void StreamRenderer::RowEnding(const ScreenModel& screen, bool) {
  EndRow(screen.RowRef(screen.Row()));
}

void StreamRenderer::CursorMoved(const ScreenModel& screen, int fromRow) {
  // Leaving the row for another one ends it; the row arrived at is taken as a fresh one.
  if (screen.Row() != fromRow) EndRow(screen.RowRef(fromRow));
}

void StreamRenderer::ClearedToEnd(const ScreenModel&) {}

void StreamRenderer::Tick(const ScreenModel&) {
  out_.Tick();
}

// A pipe gets the typed line with its row, as it stands when the row ends.
void StreamRenderer::Echoed(const ScreenModel&) {}

void StreamRenderer::Flush(const ScreenModel& screen) {
  const std::string& text = screen.RowRef(screen.Row());
  if (text.size() > written_) {
    out_.Append(std::string_view(text).substr(written_));
    written_ = text.size();
  }
  out_.Flush();
}

}  // namespace vorn
