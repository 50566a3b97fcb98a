/*
 * Builds a Console whose output lands in strings and whose keys come from a script. Type-ahead
 * moves into a bounded queue only when KeyWaiting is called, so polling drives the script's clock.
 * Both kinds of read take their keys through Next, which empties that queue before it turns to the
 * plain keys.
 */
#include "support/scripted_console.h"

#include <algorithm>
#include <deque>

#include "console/console_internal.h"
#include "console/keys.h"
#include "console/stream_renderer.h"

namespace vorn {
namespace {

inline constexpr std::size_t kQueueCapacity = 64;

class ScriptedKeys final : public KeySource {
 public:
  explicit ScriptedKeys(KeyScript script) : script_(std::move(script)) {
    // KeyWaiting stops at the first key not yet due, so the list must be in poll order; the stable
    // sort keeps keys due at the same poll in script order.
    std::stable_sort(script_.typeAhead.begin(), script_.typeAhead.end(),
                     [](const KeyScript::Typed& a, const KeyScript::Typed& b) {
                       return a.afterPolls < b.afterPolls;
                     });
  }

  bool KeyWaiting() override {
    ++polls_;
    while (nextTyped_ < script_.typeAhead.size() &&
           script_.typeAhead[nextTyped_].afterPolls <= polls_) {
      // Typed while the queue is full: dropped, as at the keyboard.
      if (queue_.size() < kQueueCapacity) queue_.push_back(script_.typeAhead[nextTyped_].key);
      // Advances for a dropped key too, so it is lost for good: of 70 keys due at poll 1, 64 are
      // queued and 6 vanish.
      ++nextTyped_;
    }
    return !queue_.empty();
  }

  std::uint8_t ReadKey() override {
    int key = Next();
    return key < 0 ? kEscKey : static_cast<std::uint8_t>(key);
  }

  ShortText ReadLine(void (*echo)(void*, std::uint8_t), void* context) override {
    ShortText line;
    for (int key = Next(); key >= 0; key = Next()) {
      if (key == kEnterKey || key == '\n') break;
      if (key == kExtendedKeyPrefix) {  // an extended key has no place in a line
        // Discards the byte after the prefix, which would otherwise be applied to the line as an
        // ordinary key.
        Next();
        continue;
      }
      ApplyLineKey(line, static_cast<std::uint8_t>(key));
    }
    for (std::size_t i = 1; i <= line.size(); ++i) echo(context, line.At(i));
    return line;
  }

 private:
  int Next() {
    if (!queue_.empty()) {
      std::uint8_t key = queue_.front();
      queue_.pop_front();
      return key;
    }
    // The cast keeps bytes from 0x80 up positive where char is signed, so none is mistaken for the
    // -1 that marks the end.
    if (nextKey_ < script_.keys.size()) return static_cast<std::uint8_t>(script_.keys[nextKey_++]);
    return -1;
  }

  KeyScript script_;
  long polls_ = 0;
  std::size_t nextTyped_ = 0;
  std::size_t nextKey_ = 0;
  std::deque<std::uint8_t> queue_;
};

}  // namespace

std::unique_ptr<Console> MakeScriptedConsole(KeyScript script, std::string& transcript) {
  return MakeScriptedConsole(std::move(script), transcript, transcript);
}

std::unique_ptr<Console> MakeScriptedConsole(KeyScript script, std::string& transcript,
                                             std::string& errors) {
  auto console = std::make_unique<Console>(
      std::make_unique<StreamRenderer>(std::make_unique<StringSink>(transcript)),
      std::make_unique<ScriptedKeys>(std::move(script)));
  console->SetListingOutputs(std::make_unique<StreamRenderer>(std::make_unique<StringSink>(errors)),
                             std::make_unique<StringSink>(transcript));
  return console;
}

}  // namespace vorn
