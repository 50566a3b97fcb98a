/*
 * Prints the Italian usage pages and the version row on the console. The text stands in constant
 * arrays, one element to a row, which ShowHelp passes to WriteRows in page order with a Pause
 * between them, so that a page can be read before the next one follows. ShowVersion ends the
 * process itself, while ShowHelp does so only when its caller asks for it.
 */
#include "front/help.h"

#include <string_view>

#include "console/console.h"
#include "platform/process.h"

namespace vorn {

namespace {

// Rows marked "P" name the settings in force when the option is not given.
constexpr std::string_view kFirstPage[] = {
    "VORN : ricerca di una stringa in un file, con relativa copia parziale.",
    "",
    // The version is pasted into its row; no comma is missing.
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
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
};

// Accented letters are written as one-byte hex escapes. Such an escape takes in every hex digit
// that follows it, so the next character must not be 0-9 or a-f; here a space ends it. Before such
// a letter the literal would have to be split in two.
constexpr std::string_view kSecondPage[] = {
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
};

// What this build adds to the rows above: the forms of the Linux command line and of carving.
constexpr std::string_view kThirdPage[] = {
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

// An array passed here decays to a pointer and loses its length, so the caller hands over the
// count, taken with std::size from the array itself; rows added to a page are then counted without
// further change. An empty row writes only its line end. Nothing is wrapped or paged here: a page
// breaks where its array ends.
void WriteRows(Console& console, const std::string_view* rows, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    console.Write(rows[i]);
    console.WriteLine();
  }
}

// Any key goes on, Esc included.
void Pause(Console& console) {
  // The prompt's row stays open while the key is awaited. Of the two line ends after it, the first
  // closes that row and the second leaves a blank one above the next page.
  console.Write(std::string_view("-- Continua --"));
  console.ReadKey();
  console.WriteLine();
  console.WriteLine();
}

}  // namespace

void ShowHelp(Console& console, bool endRun) {
  WriteRows(console, kFirstPage, std::size(kFirstPage));
  Pause(console);
  WriteRows(console, kSecondPage, std::size(kSecondPage));
  Pause(console);
  WriteRows(console, kThirdPage, std::size(kThirdPage));
  // Without endRun control returns to the caller, which can go on using the console.
  if (endRun) EndProcess(1);
}

void ShowVersion(Console& console) {
  // The preprocessor's macro is joined to the text as an adjacent literal, so VORN_VERSION must
  // itself be a string literal. The first help page takes its version from another macro,
  // VORN_VERSION_TEXT.
  console.Write(std::string_view("vorn " VORN_VERSION));
  console.WriteLine();
  // The header declares this function [[noreturn]], so control must not come back from here; the
  // row is written before the process ends.
  EndProcess(0);
}

}  // namespace vorn
