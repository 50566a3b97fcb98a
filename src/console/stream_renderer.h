// The screen shown on a pipe or a file: no control sequences, every row written once as raw
// bytes and "\n" when it ends, with the content it has at that moment.
#pragma once

#include <memory>

#include "console/console.h"
#include "console/console_internal.h"

namespace vorn {

class StreamRenderer final : public Renderer {
 public:
  explicit StreamRenderer(std::unique_ptr<OutputSink> sink, Clock clock = CoarseMillis);
  void Put(const ScreenModel& screen, int column, int row, std::string_view bytes) override;
  void RowEnding(const ScreenModel& screen, bool willScroll) override;
  void CursorMoved(const ScreenModel& screen, int fromRow) override;
  void ClearedToEnd(const ScreenModel& screen) override;
  void Tick(const ScreenModel& screen) override;
  void Flush(const ScreenModel& screen) override;
  void Echoed(const ScreenModel& screen) override;

 private:
  void EndRow(std::string_view text);

  std::unique_ptr<OutputSink> sink_;
  PacedOutput out_;
  std::size_t written_ = 0;  // bytes of the current row already written (at an input wait)
};

}  // namespace vorn
