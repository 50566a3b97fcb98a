#!/usr/bin/env bash
# Package check: builds the Debian package from a Release build with the flags a Debian packager
# uses, checks it with lintian (no error, no warning), installs it, runs the installed program's
# help and checks the manual page. Quiet when it passes; on a failure it says which step failed
# and shows that step's output. lintian's report stays in build/package/lintian.log.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive
dir=build/package
mkdir -p "$dir"
log="$dir/ci.log"
: >"$log"

fail() {
  echo "packaging/ci.sh: FAILED: $*" >&2
  if [ -s "$log" ]; then
    echo "--- output of the failed step:" >&2
    tail -n 60 "$log" >&2
  fi
  exit 1
}
step() {  # description, command...
  local what=$1
  shift
  : >"$log"
  "$@" >>"$log" 2>&1 || fail "$what"
}

# Install a Debian package only when the command it provides is missing.
need_command() {  # command, package
  command -v "$1" >/dev/null 2>&1 && return 0
  step "apt-get update" apt-get update
  step "installing $2" apt-get install -y "$2"
}

jobs=$(nproc 2>/dev/null || echo 2)
# Configured afresh every time, as a packager does, with the hardening flags of a Debian build
# (from dpkg-dev, when it is installed).
cxxflags=
ldflags=
if command -v dpkg-buildflags >/dev/null 2>&1; then
  cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
  ldflags=$(dpkg-buildflags --get LDFLAGS)
fi
step "configure" cmake --fresh -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF -DVORN_WERROR=ON \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"
step "build" cmake --build "$dir" -j"$jobs"
rm -f "$dir"/vorn_*.deb
step "cpack" bash -c "cd '$dir' && cpack -G DEB"
debs=("$dir"/vorn_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no vorn_*.deb in $dir"
[ "${#debs[@]}" -eq 1 ] || fail "more than one package in $dir: ${debs[*]}"
deb=${debs[0]}

# The package's own description of itself.
step "dpkg-deb --info" dpkg-deb --info "$deb"
grep -q '^ Package: vorn$' "$log" || fail "the package is not named vorn"
for lib in libc6 libstdc++6 libgcc-s1; do
  grep -q "^ Depends: .*$lib" "$log" || fail "the package does not depend on $lib"
done
step "dpkg-deb --contents" dpkg-deb --contents "$deb"
for file in usr/bin/vorn usr/share/man/man1/vorn.1.gz usr/share/doc/vorn/changelog.gz \
  usr/share/doc/vorn/copyright; do
  grep -q " ./$file\$" "$log" || fail "the package holds no /$file"
done
unpacked="$dir/unpacked"
rm -rf "$unpacked"
step "dpkg-deb -x" dpkg-deb -x "$deb" "$unpacked"
step "readelf -S usr/bin/vorn" readelf -S "$unpacked/usr/bin/vorn"
! grep -q '\.symtab' "$log" || fail "/usr/bin/vorn in the package is not stripped"
version=$(dpkg-deb -f "$deb" Version)
: >"$log"
zcat "$unpacked/usr/share/doc/vorn/changelog.gz" | sed -n 1p >"$log"
grep -q "^vorn ($version) " "$log" || fail "packaging/changelog has no entry for version $version on top"

# lintian's verdict: any error or warning fails the check. As root it warns about running as root
# on stderr, which says nothing of the package; the tags go to stdout.
need_command lintian lintian
lintian_log="$dir/lintian.log"
: >"$log"
lintian --fail-on error,warning "$deb" >"$lintian_log" 2>>"$log" || {
  cat "$lintian_log" >>"$log"
  fail "lintian $deb"
}
if grep -q '^[EW]: ' "$lintian_log"; then
  cp "$lintian_log" "$log"
  fail "lintian $deb reported errors or warnings"
fi

# Install it; take it out again afterwards unless it was installed before this check.
was_installed=no
dpkg -s vorn >/dev/null 2>&1 && was_installed=yes
step "apt-get install $deb" apt-get install -y --allow-downgrades "./$deb"
if [ "$was_installed" = no ]; then
  trap 'dpkg -r vorn >/dev/null 2>&1 || true' EXIT
fi

# The installed program's help: both pages on standard output, exactly, with the pause row left
# by the end of input (which answers the pause), and exit code 1.
expected="$dir/help.expected"
actual="$dir/help.actual"
{
  printf '%s\n' \
    'VORN : ricerca di una stringa in un file, con relativa copia parziale.' \
    '' \
    '   VORN  nomefile  +outfile  -[infile | "stringa"]  [opzioni]   Ver 1.014.002' \
    '' \
    '    /?         Questa schermata' \
    '    nomefile   File in cui applicare la ricerca' \
    '    /S<nn>     Posizione del byte da cui iniziare la ricerca' \
    '    /E<xx>     Posizione del byte entro il quale applicare la ricerca' \
    '    /C<yy>     Indica entro quale byte applicare la ricerca, a partire' \
    '               dal valore di /S' \
    '    /N<zz>     Indica quanti byte copiare a partire dalla posizione in cui la' \
    $'               striga \xE8 stata trovata' \
    '    /J         Abilita la ricerca Jolly' \
    'P   /-J        Disabilita la ricerca Jolly' \
    '    /I         Ignora maiuscole / minuscole' \
    'P   /-I        Notifica la differenza tra lettere maiuscole e minuscole' \
    '    /Q<mm>     Quante volte al massimo fare la ricerca. Abilita /A se > di 1.' \
    '               Se si omette <mm> si impone il valore 2.147.483.647' \
    '' \
    '-- Continua --' \
    '' \
    '    +outfile   File di output per la copia' \
    '    -[infile | "stringa"]   La stringa da cercare viene letta dal file infile' \
    $'                            oppure \xE8 la "stringa". Lunghezza massima=255' \
    '    /A         Non sovrascrive il vecchio outfile, ma vi inserisce in coda' \
    'P   /-A        Sovrascrive il vecchio outfile, non inserisce in coda' \
    '    /R         Effettua la ricerca partendo dalla fine' \
    "P   /-R        Effettua la ricerca partendo dall' inizio" \
    '    /P         Chiede conferma se effettuare la copia' \
    'P   /-P        Effettua la copia senza chiederne la conferma' \
    '' \
    'Valori di default: /S= 1, /E,/N= dimensione di "nomefile", /Q= 1' \
    'Le opzioni /E e /C si escludono a vicenda' \
    'P = valori predefiniti' \
    '-- Continua --' \
    '' \
    '    -x"hh hh"  La stringa da cercare in esadecimale, a coppie di cifre;' \
    '               con /J la coppia ?? vale qualsiasi byte' \
    '    /L         Elenca le posizioni trovate, una per riga, senza copiare' \
    'P   /-L        Copia le stringhe trovate' \
    $'    /O         Copia ogni stringa trovata in un file a s\xE9: il nome di outfile' \
    "               con _ e la posizione prima dell' estensione" \
    'P   /-O        Copia tutte le stringhe trovate in outfile' \
    '    /F"stringa" o /Fx"hh hh"   Stringa di chiusura: ogni copia arriva fino' \
    $'               alla sua fine, entro /N byte; se non c\'\xE8, non copia.' \
    '               Con /L scrive anche la lunghezza della copia' \
    '    /S /E /C /N  Accettano anche i punti delle migliaia: /S4.295.125.526' \
    '    --version  Mostra la versione del programma' \
    '    --help, -h Questa schermata' \
    '' \
    'I nomi possono essere percorsi Linux: /dev/sdb, ./img/disco.bin, dati/x.img' \
    $'nomefile pu\xF2 essere anche un dispositivo a blocchi, letto e mai scritto' \
    "Tra apici gli argomenti con spazi: '-\"due parole\"' '/Fx\"00 3B\"'"
} >"$expected"
rc=0
/usr/bin/vorn '/?' </dev/null >"$actual" 2>"$dir/help.stderr" || rc=$?
: >"$log"
[ "$rc" -eq 1 ] || fail "/usr/bin/vorn /? exited with $rc, not 1"
if ! cmp -s "$expected" "$actual"; then
  diff <(od -c "$expected") <(od -c "$actual") >"$log" || true
  fail "/usr/bin/vorn /? did not write the help rows (od -c diff: expected < > actual)"
fi
[ ! -s "$dir/help.stderr" ] || { cp "$dir/help.stderr" "$log"; fail "/usr/bin/vorn /? wrote to stderr"; }

# The manual page: no warning from groff, and man can format it.
need_command groff groff-base
need_command man man-db
groff -man -ww -z docs/vorn.1 >"$log" 2>&1 || fail "groff -man -ww -z docs/vorn.1"
[ ! -s "$log" ] || fail "groff -man -ww -z docs/vorn.1 printed warnings"
step "man -l docs/vorn.1" man -l docs/vorn.1
[ -s "$log" ] || fail "man -l docs/vorn.1 printed nothing"
installed_page=$(dpkg -L vorn | grep '/man1/vorn\.1' | head -n 1)
[ -f "$installed_page" ] || fail "the manual page was not installed"
step "man -l $installed_page" man -l "$installed_page"
grep -q 'EXIT STATUS' "$log" || fail "the installed manual page does not format"
