// Keys: the decoding of what a terminal sends, the queue, and the three key sources with the
// rules of read-a-line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "console/key_decoder.h"
#include "console/stream_keys.h"
#include "console/stream_renderer.h"
#include "console/terminal_keys.h"
#include "support/scripted_console.h"

namespace vorn {
namespace {

// An extended key leaves the queue as two values, 0 and then its code, so expected lists name
// both: Up is {0, 72}.
std::vector<int> Drain(KeyQueue& queue) {
  std::vector<int> keys;
  while (!queue.Empty()) keys.push_back(queue.Pop());
  return keys;
}

TEST(KeyDecoder, TurnsTerminalBytesIntoKeys) {
  // One read from the terminal: its bytes all carry the same time in milliseconds, which decides
  // whether an ESC still belongs to what follows it.
  struct Chunk {
    std::string bytes;
    std::int64_t at;
  };
  struct Case {
    const char* name;
    std::vector<Chunk> chunks;
    std::vector<int> keys;
  };
  // Timing matters in two rows: bytes at 0, 5 and 9 ms join into one F5, but an "x" 30 ms after
  // the ESC comes too late, and Feed itself must then give out 27 before the "x". Delete expects
  // 147 because its PC scan code, 83, is also the letter 'S'. A broken or unknown sequence gives
  // 0, 255, and the byte that broke it is still decoded.
  const Case cases[] = {
      {"ESC alone", {{"\x1b", 0}}, {27}},
      {"ESC [ A", {{"\x1b[A", 0}}, {0, 72}},
      {"ESC O P", {{"\x1bOP", 0}}, {0, 59}},
      {"ESC [ 1 5 ~", {{"\x1b[15~", 0}}, {0, 63}},
      {"split across reads", {{"\x1b", 0}, {"[1", 5}, {"5~", 9}}, {0, 63}},
      {"10 is Enter", {{"\n", 0}}, {13}},
      {"13 is Enter", {{"\r", 0}}, {13}},
      {"plain bytes", {{"aZ\x7f\x01\xe8", 0}}, {'a', 'Z', 127, 1, 0xE8}},
      {"Alt+Esc", {{"\x1b\x1b", 0}}, {0, 1}},
      {"Alt+X", {{"\x1bx", 0}}, {0, 45}},
      {"Alt+Shift+X", {{"\x1bX", 0}}, {0, 45}},
      {"Alt+S is no answer", {{"\x1bs", 0}}, {0, 31}},
      {"Alt+N is no answer", {{"\x1bN", 0}}, {0, 49}},
      {"Alt+[ alone", {{"\x1b[", 0}}, {0, 26}},
      {"Alt+O alone", {{"\x1bO", 0}}, {0, 24}},
      {"Alt+Up as ESC ESC [ A", {{"\x1b\x1b[A", 0}}, {0, 72}},
      {"Alt+Esc then a key", {{"\x1b\x1bq", 0}}, {0, 1, 'q'}},
      {"Alt+Enter", {{"\x1b\r", 0}}, {0, 28}},
      {"a key long after the ESC", {{"\x1b", 0}, {"x", 30}}, {27, 'x'}},
      {"Alt+] has no code of 27", {{"\x1b]", 0}}, {0, 255}},
      {"modifiers ignored", {{"\x1b[1;5C", 0}}, {0, 77}},
      {"Linux console F1", {{"\x1b[[A", 0}}, {0, 59}},
      {"Delete is not 'S'", {{"\x1b[3~", 0}}, {0, 147}},
      {"unknown tilde key", {{"\x1b[99~", 0}}, {0, 255}},
      {"the last tilde key, F12", {{"\x1b[24~", 0}}, {0, 134}},
      {"past the last tilde key", {{"\x1b[25~", 0}}, {0, 255}},
      {"Home's second number", {{"\x1b[7~", 0}}, {0, 71}},
      {"16 is no key", {{"\x1b[16~", 0}}, {0, 255}},
      {"tilde without a number", {{"\x1b[~", 0}}, {0, 255}},
      {"ESC O F is End", {{"\x1bOF", 0}}, {0, 79}},
      {"Shift+Tab", {{"\x1b[Z", 0}}, {0, 15}},
      {"ESC O with a byte past the letters", {{"\x1bO~", 0}}, {0, 255}},
      {"unknown final byte", {{"\x1b[5x", 0}}, {0, 255}},
      {"sequence broken by a control byte", {{"\x1b[1\x03", 0}}, {0, 255, 3}},
      {"sequence broken by ESC", {{"\x1b[\x1b[B", 0}}, {0, 255, 0, 80}},
      {"keys after a sequence", {{"\x1b[Dq", 0}}, {0, 75, 'q'}},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    KeyQueue queue;
    std::int64_t last = 0;
    for (const Chunk& chunk : c.chunks) {
      for (char byte : chunk.bytes) decoder.Feed(static_cast<std::uint8_t>(byte), chunk.at, queue);
      last = chunk.at;
    }
    // Settles what is still open after the last byte: a lone ESC becomes 27, and an unfinished
    // "ESC [" becomes Alt+[. The 100 ms are enough without forcing it.
    decoder.Expire(last + 100, false, queue);
    EXPECT_EQ(Drain(queue), c.keys) << c.name;
  }
}

TEST(KeyDecoder, AltTableFollowsThePcScanCodesAndNeverGivesAnAnswerOrEsc) {
  const struct {
    char key;
    // A shifted character shares the code of its key: '!' gives 120 like '1', and '?' gives 53
    // like '/'.
    int code;
  } known[] = {{'q', 16},  {'p', 25},  {'a', 30},  {'l', 38},   {'z', 44},    {'x', 45},  {'m', 50},
               {'1', 120}, {'9', 128}, {'0', 129}, {'-', 130},  {'=', 131},   {'!', 120}, {'/', 53},
               {'?', 53},  {';', 39},  {'`', 41},  {'\t', 165}, {'\x7f', 14}, {' ', 57}};
  for (const auto& k : known) {
    EXPECT_EQ(AltCode(static_cast<std::uint8_t>(k.key)), k.code) << "Alt+" << k.key;
  }
  // The code is read as a separate value after the 0, so code that looks at one value at a time
  // could take an 'S', 'N' or 27 for an answer or for Esc. A code of 0 would look like the start
  // of another extended key.
  for (int byte = 0; byte < 256; ++byte) {
    const int code = AltCode(static_cast<std::uint8_t>(byte));
    EXPECT_NE(code, 0) << byte;
    EXPECT_NE(code, 27) << byte;
    EXPECT_NE(code, 'S') << byte;
    EXPECT_NE(code, 'N') << byte;
    // Subtracting 32 gives the capital letter, so Shift must not change the Alt code.
    if (byte >= 'a' && byte <= 'z') {
      EXPECT_EQ(code, AltCode(static_cast<std::uint8_t>(byte - 32))) << byte;
    }
  }
}

TEST(KeyDecoder, LoneEscWaitsItsTimeBeforeBecomingEsc) {
  KeyDecoder decoder;
  KeyQueue queue;
  decoder.Feed(27, 1000, queue);
  // One millisecond short of the limit the ESC stays inside the decoder, visible through LoneEsc
  // but not in the queue. The next Expire, exactly at the limit, releases it.
  decoder.Expire(1000 + KeyDecoder::kLoneEscMs - 1, false, queue);
  EXPECT_TRUE(queue.Empty());
  EXPECT_TRUE(decoder.LoneEsc());
  decoder.Expire(1000 + KeyDecoder::kLoneEscMs, false, queue);
  EXPECT_EQ(Drain(queue), std::vector<int>{27});
  decoder.Feed(27, 2000, queue);
  decoder.Expire(2000, true, queue);  // forced: the terminal is gone
  EXPECT_EQ(Drain(queue), std::vector<int>{27});
}

TEST(KeyQueue, HoldsSixtyFourKeysAndExtendedKeysWhole) {
  KeyQueue queue;
  // Of the 70 keys the first 64 stay and the last 6 are dropped, so the oldest key, 'A', is still
  // at the front.
  for (int i = 0; i < 70; ++i) queue.Push(static_cast<std::uint8_t>('A' + i % 26));
  EXPECT_EQ(queue.Size(), KeyQueue::kCapacity);
  EXPECT_EQ(queue.Pop(), 'A');
  queue.PushExtended(72);  // one slot free: the extended key is dropped whole
  EXPECT_EQ(queue.Size(), KeyQueue::kCapacity - 1);
  // A single key fits the slot that was too small for the pair. Had the 0 of the extended key been
  // stored alone, this 'x' would read as its code.
  queue.Push('x');
  std::vector<int> keys = Drain(queue);
  EXPECT_EQ(keys.back(), 'x');
  EXPECT_EQ(keys.front(), 'B');
  queue.PushExtended(80);
  EXPECT_EQ(Drain(queue), (std::vector<int>{0, 80}));
}

// A pipe standing in for standard input.
class Pipe {
 public:
  // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
  // used in a constructor.
  Pipe() { EXPECT_EQ(pipe(fds_), 0); }
  ~Pipe() {
    CloseWriter();
    close(fds_[0]);
  }
  int Reader() const { return fds_[0]; }
  void Send(std::string_view bytes) {
    // The texts sent here are far smaller than a pipe's buffer, so the write completes in one
    // piece before anything reads them.
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Closing the write end is how a test produces end of input. The descriptor is set to -1 so that
  // the destructor's call does not close the same number again, which may by then belong to
  // another file.
  void CloseWriter() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(TerminalKeys, DeliversEnterAsThirteenAndDecodesSplitSequences) {
  Pipe in;
  TerminalKeys keys(in.Reader());
  in.Send("a\n\x1b");
  EXPECT_TRUE(keys.KeyWaiting());
  EXPECT_EQ(keys.ReadKey(), 'a');
  EXPECT_EQ(keys.ReadKey(), 13);
  EXPECT_FALSE(keys.KeyWaiting());  // the ESC may still begin a sequence
  in.Send("[B");
  // The two new bytes complete the ESC held back from the first send, so one extended key is built
  // from two reads.
  EXPECT_EQ(keys.ReadKey(), 0);
  EXPECT_EQ(keys.ReadKey(), 80);
  in.Send("\x1b");
  EXPECT_EQ(keys.ReadKey(), 27);  // nothing follows within its time: Esc
  in.CloseWriter();
  EXPECT_EQ(keys.ReadKey(), 27);  // the terminal is gone
  EXPECT_FALSE(keys.KeyWaiting());
}

// The looks' clock, as a test moves it on.
std::int64_t gTestNow = 0;
std::int64_t TestNow() {
  return gTestNow;
}

TEST(TerminalKeys, KeyWaitingNeverBlocksAndDropsKeysBeyondTheQueue) {
  Pipe in;
  TerminalKeys keys(in.Reader(), true, TestNow);
  EXPECT_FALSE(keys.KeyWaiting());            // an empty terminal: answered at once
  gTestNow += TerminalKeys::kLookIntervalMs;  // the next poll looks at the terminal again
  in.Send(std::string(100, 'k') + "z");
  EXPECT_TRUE(keys.KeyWaiting());
  for (std::size_t i = 0; i < KeyQueue::kCapacity; ++i) ASSERT_EQ(keys.ReadKey(), 'k');
  in.CloseWriter();
  EXPECT_EQ(keys.ReadKey(), 27);  // the 37 keys typed while the queue was full are gone
}

// Held only while a key is waited for: the Esc poll never takes the terminal's bytes (they may be
// a pager's keys); a wait takes them, and what it read beyond its key is answered by the poll.
TEST(TerminalKeys, HeldOnlyWhileWaitingThePollLeavesTheTerminalsBytesAlone) {
  Pipe in;
  TerminalKeys keys(in.Reader(), false);
  in.Send("q\x1b");
  // Neither the 'q' nor the ESC is reported, however often the poll is repeated, since both are
  // still in the pipe until ReadKey waits.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(keys.KeyWaiting()) << "poll " << i;
  EXPECT_EQ(keys.ReadKey(), 'q');
  EXPECT_EQ(keys.ReadKey(), 27);  // the ESC read with the q, alone within its time
  in.Send("s");
  EXPECT_FALSE(keys.KeyWaiting());
  EXPECT_EQ(keys.ReadKey(), 's');
}

// Read-a-line under every key source, with the line's bytes in each source's own terms.
struct LineCase {
  const char* name;
  std::string typed;  // up to and including the line's end where there is one
  std::string line;
};

// Some literals are cut after \x7f because a hex escape takes every hex digit that follows:
// "\x7fd" would be one escape, not Backspace and a 'd'. In the length case 126 of the 130 x's are
// kept, the Backspace leaves 125, and the 'y' makes 126 again.
const LineCase kLineCases[] = {
    {"Backspace 8", "abc\b\bx\r", "ax"},
    {"Backspace 127",
     "abc\x7f"
     "d\r",
     "abd"},
    {"Backspace on an empty line",
     "\b\x7f"
     "a\r",
     "a"},
    {"control bytes ignored", "a\x01\tb\x1f\r", "ab"},
    {"126 characters at most", std::string(130, 'x') + "\by\r", std::string(125, 'x') + "y"},
    {"end of input gives what there is", "abc", "abc"},
    {"empty line", "\r", ""},
};

std::string AsStream(const LineCase& c) {  // a pipe ends its lines with "\n"
  std::string typed = c.typed;
  if (!typed.empty() && typed.back() == '\r') typed.back() = '\n';
  return typed;
}

// Collects echoed bytes. ReadLine takes a plain function and a context pointer, so Echo is static
// and finds its log through the context.
struct EchoLog {
  std::string shown;
  static void Echo(void* context, std::uint8_t byte) {
    static_cast<EchoLog*>(context)->shown += static_cast<char>(byte);
  }
};

TEST(ReadLine, StreamKeysFollowTheLineRules) {
  for (const LineCase& c : kLineCases) {
    Pipe in;
    StreamKeys keys(in.Reader());
    bool ended = !c.typed.empty() && c.typed.back() == '\r';
    // The extra text shows that reading stops at the line's end. A case without a line end must
    // not get it, since it would become part of the line.
    in.Send(AsStream(c) + (ended ? "NEXT" : ""));
    in.CloseWriter();
    EchoLog echo;
    EXPECT_EQ(keys.ReadLine(EchoLog::Echo, &echo).str(), c.line) << c.name;
    // For "abc", two Backspaces and "x" the echo is just "ax", so erased characters are never
    // echoed by this source.
    EXPECT_EQ(echo.shown, c.line) << c.name;  // what it keeps is echoed
  }
}

TEST(ReadLine, TerminalKeysFollowTheLineRules) {
  for (const LineCase& c : kLineCases) {
    Pipe in;
    TerminalKeys keys(in.Reader());
    in.Send(c.typed);
    in.CloseWriter();
    EchoLog echo;
    EXPECT_EQ(keys.ReadLine(EchoLog::Echo, &echo).str(), c.line) << c.name;
  }
}

TEST(ReadLine, ScriptedKeysFollowTheLineRules) {
  for (const LineCase& c : kLineCases) {
    std::string out;
    auto console = MakeScriptedConsole(KeyScript{c.typed, {}}, out);
    EXPECT_EQ(console->ReadLine().str(), c.line) << c.name;
    // An unfinished row is held back until a flush or an input wait, so without this the echoed
    // line could be missing from out.
    console->Flush();
    std::string shown = c.line;  // the echo wraps past column 80 like any write
    // The 126-character line appears as 80 characters, a line end and 46 more.
    if (shown.size() >= 80) shown.insert(80, 1, '\n');
    EXPECT_EQ(out, shown) << c.name;
  }
}

TEST(ReadLine, StreamDropsTheCarriageReturnAndLeavesTheRestForLater) {
  Pipe in;
  StreamKeys keys(in.Reader());
  // The first line ends at "\r\n", ReadKey then takes the 'z', and the "q" line ends only because
  // the input does.
  in.Send("ab\r\nzq\r");
  in.CloseWriter();
  EchoLog echo;
  EXPECT_EQ(keys.ReadLine(EchoLog::Echo, &echo).str(), "ab");
  EXPECT_EQ(keys.ReadKey(), 'z');
  EXPECT_EQ(keys.ReadLine(EchoLog::Echo, &echo).str(), "q");  // "\r" without "\n": dropped
  EXPECT_EQ(keys.ReadKey(), 27);
  EXPECT_FALSE(keys.KeyWaiting());
}

TEST(ReadLine, TerminalIgnoresExtendedKeysAndEchoesAsTyped) {
  Pipe in;
  std::string out;
  Console console(std::make_unique<StreamRenderer>(std::make_unique<StringSink>(out)),
                  std::make_unique<TerminalKeys>(in.Reader()));
  console.Write("> ");
  // Up and F2 arrive in the middle of the line and leave nothing in it. The Backspace erases the
  // 'c', so "abd" remains, and the output below shows no trace of the 'c' either.
  in.Send(
      "ab\x1b[Ac\x1bOQ\x7f"
      "d\r");
  EXPECT_EQ(console.ReadLine().str(), "abd");
  console.WriteLine();
  EXPECT_EQ(out, "> abd\n");
}

TEST(ReadLine, BackspaceAtColumnOneErasesTheLastCellOfTheRowAbove) {
  Pipe in;
  std::string out;
  Console console(std::make_unique<StreamRenderer>(std::make_unique<StringSink>(out)),
                  std::make_unique<TerminalKeys>(in.Reader()));
  // From column 78 the three letters fill columns 78 to 80, and the cursor wraps to column 1 of
  // row 4. The first Backspace must step back up to erase the 'z' at column 80, the second erases
  // the 'y' and leaves the cursor on column 79.
  console.MoveTo(78, 3);
  in.Send("xyz\b\b");
  in.CloseWriter();
  EXPECT_EQ(console.ReadLine().str(), "x");
  EXPECT_EQ(console.Column(), 79);
  EXPECT_EQ(console.Row(), 3);
  EXPECT_EQ(console.Screen().RowText(3), std::string(77, ' ') + "x");
  EXPECT_EQ(console.Screen().RowText(4), "");
}

TEST(ScriptedKeys, TypeAheadWaitsForItsPollAndGoesBeforeTheKeys) {
  std::string out;
  // Each pair is a poll number and a key that becomes available at that poll. Only KeyWaiting
  // counts as a poll, and the pairs need not be sorted: 'x' comes first although it is listed
  // last, while the two keys of poll 3 keep their order.
  auto console = MakeScriptedConsole(KeyScript{"sn", {{3, 27}, {3, 'a'}, {1, 'x'}}}, out);
  EXPECT_TRUE(console->KeyWaiting());  // poll 1: 'x'
  EXPECT_EQ(console->ReadKey(), 'x');
  EXPECT_FALSE(console->KeyWaiting());  // poll 2: nothing; the keys are never waiting
  EXPECT_TRUE(console->KeyWaiting());   // poll 3
  EXPECT_EQ(console->ReadKey(), 27);
  EXPECT_EQ(console->ReadKey(), 'a');
  EXPECT_EQ(console->ReadKey(), 's');
  EXPECT_EQ(console->ReadKey(), 'n');
  EXPECT_EQ(console->ReadKey(), 27);  // run out: as at the end of a pipe
  EXPECT_FALSE(console->KeyWaiting());
}

TEST(StreamKeys, NothingIsEverWaitingAndTheEndReadsAsEsc) {
  Pipe in;
  StreamKeys keys(in.Reader());
  in.Send("\n");
  EXPECT_FALSE(keys.KeyWaiting());
  // Here a line feed stays 10, whereas TerminalKeys turns it into 13.
  EXPECT_EQ(keys.ReadKey(), '\n');  // a byte is a key, as it stands
  in.CloseWriter();
  // The end of input is not used up by reading it: each further read gives Esc again instead of
  // blocking.
  EXPECT_EQ(keys.ReadKey(), 27);
  EXPECT_EQ(keys.ReadKey(), 27);
}

}  // namespace
}  // namespace vorn
