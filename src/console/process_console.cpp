#include <unistd.h>

#include "console/console.h"
#include "console/console_internal.h"
#include "console/stream_keys.h"
#include "console/stream_renderer.h"

namespace vorn {

std::unique_ptr<Console> MakeProcessConsole() {
  return std::make_unique<Console>(
      std::make_unique<StreamRenderer>(std::make_unique<FdSink>(STDOUT_FILENO)),
      std::make_unique<StreamKeys>(STDIN_FILENO));
}

}  // namespace vorn
