// Whole runs in-process on a scripted console and a temporary drive C.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "front/vorn.h"
#include "support/scripted_console.h"
#include "support/temp_drive.h"

namespace vorn::test {

struct RunResult {
  int exitCode = -1;
  std::string transcript;  // exactly what a pipe would have received
};

inline RunResult RunIn(TempDrive& drive, const std::vector<std::string>& parameters,
                       KeyScript keys = {}) {
  RunResult result;
  std::unique_ptr<Console> console = MakeScriptedConsole(std::move(keys), result.transcript);
  result.exitCode = RunVorn(parameters, *console, drive.Files());
  return result;
}

// The parameters of a run, for the trace of a failed case: "[DATA.BIN][+OUT.BIN]".
inline std::string Label(const std::vector<std::string>& parameters) {
  std::string label;
  for (const std::string& p : parameters) label += "[" + p + "]";
  return label;
}

// Rows as the stream renderer writes them: each one followed by a line end.
inline std::string Rows(std::initializer_list<std::string_view> rows) {
  std::string text;
  for (std::string_view row : rows) {
    text += row;
    text += '\n';
  }
  return text;
}

// Text written from column 1 and ended with a line end: the console wraps it past column 80, so
// a text of exactly 80 characters is followed by an empty row.
inline std::string Wrapped(std::string_view text) {
  std::string rows;
  for (; text.size() >= 80; text.remove_prefix(80)) rows += std::string(text.substr(0, 80)) + "\n";
  return rows + std::string(text) + "\n";
}

inline std::string Separator() {
  return std::string(79, '-');
}

// Runs the program with its working directory at directory (a descriptor, since the path may be
// longer than the kernel takes in one piece); standard input and output are /dev/null. Returns
// the exit code.
inline int RunProgramIn(int directory, const std::vector<std::string>& arguments) {
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (fchdir(directory) != 0) _exit(120);
    std::vector<char*> argv = {const_cast<char*>(VORN_BINARY)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(121);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

inline void MakeReadOnly(const TempDrive& drive, std::string_view relative) {
  chmod(drive.HostPath(relative).c_str(), 0444);
}

// Bytes that hold no upper-case letter, so that only planted strings are found, and that differ
// from their neighbours, so that a copy from a wrong offset shows.
inline std::string Filler(std::size_t size) {
  std::string bytes(size, ' ');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
  return bytes;
}

// The usage rows, page by page.
inline const std::vector<std::string> kHelpRows = {
    "VORN : ricerca di una stringa in un file, con relativa copia parziale.",
    "",
    "   VORN  nomefile  +outfile  -[infile | \"stringa\"]  [opzioni]   Ver " VORN_VERSION_TEXT,
    "",
    "    /?         Questa schermata",
    "    nomefile   File in cui applicare la ricerca",
    "    /S<nn>     Posizione del byte da cui iniziare la ricerca",
    "    /E<xx>     Posizione del byte entro il quale applicare la ricerca",
    "    /C<yy>     Indica entro quale byte applicare la ricerca, a partire",
    "               dal valore di /S",
    "    /N<zz>     Indica quanti byte copiare a partire dalla posizione in cui la",
    "               striga \xE8 stata trovata",
    "    /J         Abilita la ricerca Jolly",
    "P   /-J        Disabilita la ricerca Jolly",
    "    /I         Ignora maiuscole / minuscole",
    "P   /-I        Notifica la differenza tra lettere maiuscole e minuscole",
    "    /Q<mm>     Quante volte al massimo fare la ricerca. Abilita /A se > di 1.",
    "               Se si omette <mm> si impone il valore 2.147.483.647",
    "",
    "    +outfile   File di output per la copia",
    "    -[infile | \"stringa\"]   La stringa da cercare viene letta dal file infile",
    "                            oppure \xE8 la \"stringa\". Lunghezza massima=255",
    "    /A         Non sovrascrive il vecchio outfile, ma vi inserisce in coda",
    "P   /-A        Sovrascrive il vecchio outfile, non inserisce in coda",
    "    /R         Effettua la ricerca partendo dalla fine",
    "P   /-R        Effettua la ricerca partendo dall' inizio",
    "    /P         Chiede conferma se effettuare la copia",
    "P   /-P        Effettua la copia senza chiederne la conferma",
    "",
    "Valori di default: /S= 1, /E,/N= dimensione di \"nomefile\", /Q= 1",
    "Le opzioni /E e /C si escludono a vicenda",
    "P = valori predefiniti",
    "    -x\"hh hh\"  La stringa da cercare in esadecimale, a coppie di cifre;",
    "               con /J la coppia ?? vale qualsiasi byte",
    "    /L         Elenca le posizioni trovate, una per riga, senza copiare",
    "P   /-L        Copia le stringhe trovate",
    "    /O         Copia ogni stringa trovata in un file a s\xE9: il nome di outfile",
    "               con _ e la posizione prima dell' estensione",
    "P   /-O        Copia tutte le stringhe trovate in outfile",
    "    /F\"stringa\" o /Fx\"hh hh\"   Stringa di chiusura: ogni copia arriva fino",
    "               alla sua fine, entro /N byte; se non c'\xE8, non copia.",
    "               Con /L scrive anche la lunghezza della copia",
    "    /S /E /C /N  Accettano anche i punti delle migliaia: /S4.295.125.526",
    "    --version  Mostra la versione del programma",
    "    --help, -h Questa schermata",
    "",
    "I nomi possono essere percorsi Linux: /dev/sdb, ./img/disco.bin, dati/x.img",
    "nomefile pu\xF2 essere anche un dispositivo a blocchi, letto e mai scritto",
    "Tra apici gli argomenti con spazi: '-\"due parole\"' '/Fx\"00 3B\"'",
};

// The keys the help's pauses take, one for each.
inline constexpr std::size_t kHelpPauses = 2;

// The pages with the pauses between them, as a pipe receives them.
inline std::string HelpScreen() {
  std::string text;
  for (std::size_t i = 0; i < kHelpRows.size(); ++i) {
    text += kHelpRows[i] + "\n";
    if (i == 18 || i == 31) text += "-- Continua --\n\n";
  }
  return text;
}

}  // namespace vorn::test
