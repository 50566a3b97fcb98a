/*
 * Sends fixed usage and version texts to the console and ends the process where asked. ShowHelp
 * passes two constant pages through WriteRows with a key press between them, and comes back to its
 * caller unless endRun is set. ShowVersion writes one row and does not come back. Output goes
 * through Console and the exit through EndProcess, so no state is kept here.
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

// In both pages \xE8 puts one raw byte into the row. The blank behind it matters: a hexadecimal
// escape goes on as long as hexadecimal digits follow, so a letter such as "d" right after it
// would join the escape.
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

// The count travels with the pointer because an array passed this way no longer knows its length.
// An empty row still gets its line end, which makes the blank rows of the pages.
void WriteRows(Console& console, const std::string_view* rows, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    console.Write(rows[i]);
    console.WriteLine();
  }
}

}  // namespace

void ShowHelp(Console& console, bool endRun) {
  WriteRows(console, kFirstPage, std::size(kFirstPage));
  console.Write(std::string_view("-- Continua --"));
  console.ReadKey();  // any key goes on, Esc included
  // The first call ends the row of the pause, the second leaves a blank row before the second
  // page.
  console.WriteLine();
  console.WriteLine();
  WriteRows(console, kSecondPage, std::size(kSecondPage));
  if (endRun) EndProcess(1);
}

void ShowVersion(Console& console) {
  console.Write(std::string_view("vorn " VORN_VERSION));
  console.WriteLine();
  EndProcess(0);
}

}  // namespace vorn
