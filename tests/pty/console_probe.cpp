// A small program on the process console, ended the way the program's entry ends a run, for the
// tests that run it on a pseudo-terminal. Every mode writes "PRONTO>" when its keys may come.
#include <cstring>
#include <string>

#include "console/console.h"
#include "platform/process.h"

namespace {

void Cue(vorn::Console& console) {
  console.Write("PRONTO>");
  console.Flush();
}

int Run(const std::string& mode, vorn::Console& console) {
  if (mode == "keys") {  // reads keys until 'q', writing each code
    Cue(console);
    for (;;) {
      std::uint8_t key = console.ReadKey();
      console.Write("K=");
      console.WriteNumber(key);
      console.WriteLine();
      if (key == 'q') return 0;
    }
  }
  if (mode == "line") {
    Cue(console);
    vorn::ShortText line = console.ReadLine();
    console.WriteLine();
    console.Write("LINEA[");
    console.Write(line);
    console.Write("]");
    console.WriteLine();
    return 0;
  }
  if (mode == "glyphs") {
    console.Write(
        "A\xE8"
        "B\x1B[31mC\x07\x81"
        "D");
    console.WriteLine();
    Cue(console);
    console.ReadKey();
    return 0;
  }
  if (mode == "busy") {  // progress at one column until Esc, as a copy shows it
    console.Write("Copia ... ");
    int column = console.Column();
    Cue(console);
    for (long i = 0;; ++i) {
      if (console.KeyWaiting() && console.ReadKey() == 27) break;
      console.MoveTo(column, console.Row());
      console.WriteNumber(i % 100);
      console.Write("%");
    }
    console.MoveTo(column, console.Row());
    console.Write("fatto.");
    console.ClearToEndOfLine();
    console.WriteLine();
    return 0;
  }
  if (mode == "fatal") {  // a fatal error: the message, then exit code 1
    Cue(console);
    console.ReadKey();
    console.WriteLine();
    console.Write("Operazione interrotta dall' utente");
    console.WriteLine();
    vorn::EndProcess(1);
  }
  if (mode == "runtime") {
    Cue(console);
    console.ReadKey();
    console.Write("a met\xE0");
    vorn::RuntimeErrorStop(5, static_cast<vorn::ErrorPlace>(0x0001A002u));  // the probe's own
  }
  // "wait": one key, then a normal end
  Cue(console);
  console.ReadKey();
  console.WriteLine();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "wait";
  auto console = vorn::MakeProcessConsole();
  int code = 0;
  try {
    code = Run(mode, *console);
    console->Flush();
  } catch (const vorn::ProcessEnd& end) {
    code = end.exitCode;
    try {
      console->Flush();
    } catch (const vorn::ProcessEnd&) {
    }
    if (!end.errorMessage.empty()) {
      vorn::WriteErrorMessage(end.errorMessage, console->Column() != 1);
    }
  }
  return code;
}
