#!/usr/bin/env python3
"""VORN's benchmark: VORN beside grep, ripgrep, cat, dd and tail|head on the same files.

One command builds a Release binary, makes its own data with a fixed seed, reads it once into the
page cache and runs every case side by side, alternating VORN and its peers over several rounds.
The cold-file cases drop their file from the page cache before each run (no root needed) and
check the drop with mincore.
It prints one table of medians, ratios of medians and targets. Every run's result is checked
(exit code, hits, copied bytes): a wrong result ends the benchmark with exit code 1, a missed
target is only reported (exit code 0; 2 with --strict).

    bench/run.py                     full run: 256 MiB files, 5 rounds
    bench/run.py --tiny --rounds 1   the short check CI runs (small files; no times judged)
"""

import argparse
import datetime
import fcntl
import os
import pty
import random
import re
import shutil
import statistics
import subprocess
import sys
import termios
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MIB = 1024 * 1024
GIB = 1024 * MIB
SEED = 20261222
DATA_VERSION = 1  # bump when the generated content changes

# Strings searched. RANDOM.BIN holds neither the scan string nor the 2-byte pair; the copy marker
# is planted once, at the middle of the file.
RANDOM_SCAN = b"Xq7#kP2m"
RANDOM_JOLLY = b"Xq7#?P2m"
PAIR = b"q~"  # both bytes as frequent as any other: a worst case for a first-byte anchor
COPY_MARK = b"VORNCOPY"
BIG_MARK = b"VORNBIGMARK"
NO_HIT = b"Nessun elemento trovato"
SEARCH_DONE = b"Operazione di ricerca completata"
HIT_REPORT = b"Stringa trovata n"  # then a degree sign: one byte on a pipe, two in UTF-8
PROGRESS = b"Ricerca in corso"
SPARSE_MARK = b"VORNSPARSEHIT"
SPARSE_COPY_MARK = b"VORNSPARSECOPY"
TWO_CORES = ["taskset", "-c", "0,1"]
MEMORY_CAP_KIB = 16 * 1024  # peak memory of any scan, whatever the file's size and the cores


def log(quiet, *parts):
    if not quiet:
        print(*parts, file=sys.stderr, flush=True)


class BenchError(Exception):
    """A wrong result or a missing tool: the benchmark cannot go on."""


# ---------------------------------------------------------------- building and tools


def build_release(build_dir, quiet):
    jobs = str(os.cpu_count() or 2)
    out = None if not quiet else subprocess.DEVNULL
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                    "-DVORN_TESTS=OFF"],
                   check=True, stdout=out)
    subprocess.run(["cmake", "--build", build_dir, "--target", "vorn", "-j", jobs],
                   check=True, stdout=out)
    for candidate in ("vorn", "src/front/vorn", "bin/vorn"):
        path = os.path.join(build_dir, candidate)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    raise BenchError(f"no vorn executable under {build_dir}")


def find_tool(command, package, install, quiet):
    """The path of command; when it is missing and install is set, the Debian package that
    holds it is installed first. None when it cannot be had."""
    path = shutil.which(command)
    if path or not install:
        return path
    log(quiet, f"{command} is missing: installing the Debian package {package}")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    for attempt in (["apt-get", "install", "-y", package], ["apt-get", "update"],
                    ["apt-get", "install", "-y", package]):
        try:
            subprocess.run(attempt, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300)
        except (OSError, subprocess.SubprocessError):
            break
        path = shutil.which(command)
        if path:
            return path
    log(quiet, f"{command} could not be installed")
    return None


def tool_version(cmd):
    try:
        out = subprocess.run(cmd, capture_output=True, timeout=10).stdout.decode(errors="replace")
        return out.splitlines()[0].strip() if out else "?"
    except (OSError, subprocess.SubprocessError):
        return "?"


# ---------------------------------------------------------------- data


def text_like(rng, size):
    """Lower-case words of a seeded vocabulary in Zipf proportions, blanks, commas, full stops
    and line ends: bytes with the statistics of prose."""
    letters = "etaoinshrdlcumwfgypbvkjxqz"
    letter_weights = [12, 9, 8, 7.5, 7, 6.7, 6.3, 6, 5.9, 4.3, 4, 2.8, 2.8, 2.4, 2.4, 2.2, 2, 2,
                      1.9, 1.5, 1, 0.8, 0.15, 0.15, 0.1, 0.07]
    vocab = []
    seen = set()
    while len(vocab) < 6000:
        word = "".join(rng.choices(letters, letter_weights, k=rng.choice((2, 3, 3, 4, 4, 5, 5,
                                                                          6, 6, 7, 8, 9, 10))))
        if word not in seen:
            seen.add(word)
            vocab.append(word)
    weights = [1.0 / (rank + 1) for rank in range(len(vocab))]
    cum = []
    total = 0.0
    for w in weights:
        total += w
        cum.append(total)
    seps = [" "] * 14 + [", ", ". ", "\n"]
    pieces = []
    have = 0
    while have < size:
        words = rng.choices(vocab, cum_weights=cum, k=200000)
        gaps = rng.choices(seps, k=200000)
        chunk = "".join(w + g for w, g in zip(words, gaps)).encode("ascii")
        pieces.append(chunk)
        have += len(chunk)
    return b"".join(pieces)[:size], vocab, [w / total for w in weights]


def pick_text_strings(data, vocab, share):
    """The scan string (absent in every mode), its jolly form, and the dense-hit string (a word
    with a blank in front: it cannot overlap itself, so grep -o counts what VORN counts)."""
    lower = data  # the text is lower-case already
    scan = jolly = None
    for a in range(20, 200):
        candidate = (vocab[a] + vocab[a + 1] + vocab[a + 2]).encode()
        if len(candidate) < 8 or candidate in lower:
            continue
        middle = len(candidate) // 2
        pattern = re.compile(re.escape(candidate[:middle]) + b"." + re.escape(candidate[middle + 1:]),
                             re.DOTALL)
        if pattern.search(lower):
            continue
        scan = candidate
        jolly = candidate[:middle] + b"?" + candidate[middle + 1:]
        break
    if scan is None:
        raise BenchError("no absent text string found")
    words_per_byte = 1 / 6.5
    target_hits = max(len(data) // 2600, 50)
    best = min(range(len(vocab)), key=lambda r: abs(share[r] * len(data) * words_per_byte - target_hits))
    dense = b" " + vocab[best].encode()
    return scan, jolly, dense


def random_bytes(rng, size):
    """size seeded random bytes (in pieces: one call can give at most 256 MiB - 1 byte)."""
    return b"".join(rng.randbytes(min(16 * MIB, size - at)) for at in range(0, size, 16 * MIB))


def write_if_changed(path, content):
    if os.path.exists(path) and os.path.getsize(path) == len(content):
        with open(path, "rb") as f:
            if f.read() == content:
                return
    with open(path, "wb") as f:
        f.write(content)


def make_data(data_dir, size, small_size, big_size, quiet):
    """Makes (or reuses) the data files; returns the strings the cases search."""
    os.makedirs(data_dir, exist_ok=True)
    stamp_path = os.path.join(data_dir, "STAMP.TXT")
    stamp = f"version {DATA_VERSION} seed {SEED} size {size} small {small_size} big {big_size}\n"
    names = ["RANDOM.BIN", "TEXT.BIN", "ALLA.BIN", "SMALL.BIN", "BIG.BIN"]
    fresh = os.path.exists(stamp_path) and open(stamp_path).read() == stamp and all(
        os.path.exists(os.path.join(data_dir, n)) for n in names)
    rng = random.Random(SEED)

    if not fresh:
        log(quiet, f"making data in {data_dir} (seed {SEED})")
        if os.path.exists(stamp_path):
            os.remove(stamp_path)
        raw = random_bytes(rng, size).replace(PAIR, PAIR[:1] + b"}")
        middle = size // 2
        raw = raw[:middle] + COPY_MARK + raw[middle + len(COPY_MARK):]
        with open(os.path.join(data_dir, "RANDOM.BIN"), "wb") as f:
            f.write(raw)
        small = random_bytes(random.Random(SEED + 1), small_size).replace(PAIR, PAIR[:1] + b"}")
        with open(os.path.join(data_dir, "SMALL.BIN"), "wb") as f:
            f.write(small)
        text, _, _ = text_like(random.Random(SEED + 2), size)
        with open(os.path.join(data_dir, "TEXT.BIN"), "wb") as f:
            f.write(text)
        with open(os.path.join(data_dir, "ALLA.BIN"), "wb") as f:
            block = b"A" * MIB
            for _ in range(size // MIB):
                f.write(block)
            f.write(b"A" * (size % MIB))
        big = os.path.join(data_dir, "BIG.BIN")
        with open(big, "wb") as f:  # sparse: only the block of the marker takes disk space
            f.truncate(big_size)
            f.seek(big_size - MIB)
            f.write(BIG_MARK)
        with open(stamp_path, "w") as f:
            f.write(stamp)

    # The strings depend only on the seed and the size: derive them again each time.
    text_path = os.path.join(data_dir, "TEXT.BIN")
    with open(text_path, "rb") as f:
        text = f.read()
    _, vocab, share = text_like(random.Random(SEED + 2), 0)
    text_scan, text_jolly, dense = pick_text_strings(text, vocab, share)
    write_if_changed(os.path.join(data_dir, "W1.BIN"), b"A" * 254 + b"B")
    write_if_changed(os.path.join(data_dir, "W2.BIN"), b"B" + b"A" * 254)
    write_if_changed(os.path.join(data_dir, "DENSE.BIN"), dense)  # a blank: only as an infile

    # Read every file once so that the runs find it in the page cache.
    for name in names:
        with open(os.path.join(data_dir, name), "rb") as f:
            while f.read(16 * MIB):
                pass
    return {"text_scan": text_scan, "text_jolly": text_jolly, "dense": dense}


def write_sparse_if_changed(path, size, pieces, quiet):
    """Makes path a sparse file of size bytes, holes but for the pieces ({offset: bytes}), unless
    it is one already."""
    fresh = os.path.exists(path) and os.path.getsize(path) == size
    if fresh:
        with open(path, "rb") as f:
            for at, data in pieces.items():
                f.seek(at)
                if f.read(len(data)) != data:
                    fresh = False
                    break
    if not fresh:
        log(quiet, f"making {path} (sparse, {size / GIB:.2f} GiB)")
        with open(path, "wb") as f:
            f.truncate(size)
            for at, data in pieces.items():
                f.seek(at)
                f.write(data)


def make_sparse(data_dir, size, block, quiet):
    """SPARSE.BIN: size bytes, holes but for three stretches of block seeded random bytes (at the
    start, the middle and the end), the mark once near the end. Returns the 0-based position of
    the mark."""
    path = os.path.join(data_dir, "SPARSE.BIN")
    mark_at = size - block // 2
    places = (0, size // 2, size - block)
    rng = random.Random(SEED + 3)
    blocks = [bytearray(rng.randbytes(block)) for _ in places]
    for b in blocks:
        if SPARSE_MARK in b:
            raise BenchError("the random data of SPARSE.BIN holds its mark")
    blocks[2][mark_at - places[2]:mark_at - places[2] + len(SPARSE_MARK)] = SPARSE_MARK
    write_sparse_if_changed(path, size, dict(zip(places, blocks)), quiet)
    for at in places:  # into the page cache, as every other file
        with open(path, "rb") as f:
            f.seek(at)
            f.read(block)
    return mark_at


PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PNG_END = b"IEND\xaeB`\x82"  # the IEND chunk's type and checksum


def png_file(rng, width, height):
    """A PNG file: signature, IHDR, one IDAT of deflated seeded rows, IEND, each chunk with its
    CRC."""
    def chunk(kind, data):
        return (len(data).to_bytes(4, "big") + kind + data
                + zlib.crc32(kind + data).to_bytes(4, "big"))

    rows = b"".join(b"\0" + rng.randbytes(width * 3) for _ in range(height))
    header = width.to_bytes(4, "big") + height.to_bytes(4, "big") + bytes([8, 2, 0, 0, 0])
    return (PNG_SIGNATURE + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


def make_carve(data_dir, size, count, quiet):
    """CARVE.IMG: size bytes of holes with count PNG files of up to 200 KiB, one at a seeded place
    in each of count equal stretches (so a third lie past 4 GiB in 6 GiB). Returns the files by
    their 0-based positions."""
    path = os.path.join(data_dir, "CARVE.IMG")
    rng = random.Random(SEED + 5)
    stretch = size // count
    files = {}
    for i in range(count):
        data = png_file(rng, rng.randrange(32, 256), rng.randrange(8, 256))
        if data.count(PNG_SIGNATURE) != 1 or data.count(PNG_END) != 1:
            raise BenchError("a PNG file of CARVE.IMG holds its signature or its end twice")
        files[i * stretch + rng.randrange(stretch - len(data))] = data
    write_sparse_if_changed(path, size, files, quiet)
    return files


MANY_HEADER = b"HIT!"
MANY_HITS = 20000
MANY_STRIDE = 512
MANY_COPY = 16


def make_many_hits(data_dir, quiet):
    """MANY.BIN: MANY_HITS stretches of MANY_STRIDE seeded bytes, each beginning with MANY_HEADER
    and holding it nowhere else. Returns the file's bytes."""
    rng = random.Random(SEED + 7)
    parts = []
    for _ in range(MANY_HITS):
        body = rng.randbytes(MANY_STRIDE - len(MANY_HEADER))
        parts.append(MANY_HEADER + body.replace(MANY_HEADER, b"hit!"))
    data = b"".join(parts)
    if data.count(MANY_HEADER) != MANY_HITS:
        raise BenchError("MANY.BIN holds its header elsewhere than at its hits")
    write_if_changed(os.path.join(data_dir, "MANY.BIN"), data)
    log(quiet, f"MANY.BIN: {MANY_HITS} hits of {MANY_HEADER!r}")
    return data


def make_sparse_copy(data_dir, size, block, quiet):
    """COPY4.BIN: size bytes, the mark at its start and stretches of block seeded random bytes at
    every quarter, holes between them: a copy of the whole file is a sparse range. Returns the
    bytes of data it holds."""
    path = os.path.join(data_dir, "COPY4.BIN")
    rng = random.Random(SEED + 4)
    places = [0] + [size * k // 4 for k in (1, 2, 3)] + [size - block]
    blocks = [bytearray(rng.randbytes(block)) for _ in places]
    blocks[0][:len(SPARSE_COPY_MARK)] = SPARSE_COPY_MARK
    for b in blocks:
        if SPARSE_COPY_MARK in b[1:]:
            raise BenchError("the random data of COPY4.BIN holds its mark")
    write_sparse_if_changed(path, size, dict(zip(places, blocks)), quiet)
    for at in places:  # into the page cache, as every other file
        with open(path, "rb") as f:
            f.seek(at)
            f.read(block)
    return block * len(places)


def data_extents(path):
    """The file's size and the stretches [from, to) that hold data (SEEK_DATA, SEEK_HOLE)."""
    fd = os.open(path, os.O_RDONLY)
    try:
        size = os.fstat(fd).st_size
        extents, at = [], 0
        while at < size:
            try:
                start = os.lseek(fd, at, os.SEEK_DATA)
            except OSError:  # ENXIO: only a hole up to the end
                break
            end = os.lseek(fd, start, os.SEEK_HOLE)
            extents.append((start, end))
            at = end
        return size, extents
    finally:
        os.close(fd)


def same_sparse_bytes(path, expected_path):
    """None when both files hold the same bytes, compared where either holds data (elsewhere both
    read as zeros); else what differs."""
    size, mine = data_extents(path)
    expected_size, theirs = data_extents(expected_path)
    if size != expected_size:
        return f"output of {size} bytes, not {expected_size}"
    with open(path, "rb") as a, open(expected_path, "rb") as b:
        for start, end in sorted(mine + theirs):
            a.seek(start)
            b.seek(start)
            while start < end:
                n = min(end - start, 16 * MIB)
                if a.read(n) != b.read(n):
                    return f"the output differs within [{start}, {end})"
                start += n
    return None


def make_long(data_dir, size, quiet, name="LONG"):
    """LONG.BIN: RANDOM.BIN over and over up to at least size bytes, real data that a search on
    one core takes seconds to read (a sparse file's holes would be passed at once). Kept while its
    stamp matches RANDOM.BIN's; the seam between two copies must not form the scan string. Under
    another name, the large file of the cold rows."""
    source = os.path.join(data_dir, "RANDOM.BIN")
    path = os.path.join(data_dir, f"{name}.BIN")
    stamp_path = os.path.join(data_dir, f"{name}.TXT")
    with open(os.path.join(data_dir, "STAMP.TXT")) as f:
        stamp = f"{f.read().strip()} long {size}\n"
    with open(source, "rb") as f:
        head = f.read(len(RANDOM_SCAN))
        f.seek(-len(RANDOM_SCAN), os.SEEK_END)
        tail = f.read()
    if RANDOM_SCAN in tail + head:
        raise BenchError("two copies of RANDOM.BIN form the scan string at their seam")
    copies = -(-size // os.path.getsize(source))
    fresh = os.path.exists(path) and os.path.exists(stamp_path) and \
        open(stamp_path).read() == stamp
    if not fresh:
        log(quiet, f"making {path} ({copies} copies of RANDOM.BIN)")
        if os.path.exists(stamp_path):
            os.remove(stamp_path)
        with open(path, "wb") as out:
            for _ in range(copies):
                with open(source, "rb") as f:
                    shutil.copyfileobj(f, out, 16 * MIB)
        with open(stamp_path, "w") as f:
            f.write(stamp)
    with open(path, "rb") as f:  # into the page cache, as every other file
        while f.read(16 * MIB):
            pass
    return os.path.getsize(path)


# ---------------------------------------------------------------- the page cache


def resident_share(path):
    """The share of the file's pages that stand in the page cache: mincore(2) over a mapping of
    the file that is never touched, so that looking reads nothing in."""
    import ctypes
    import mmap
    size = os.path.getsize(path)
    if size == 0:
        return 0.0
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mmap.restype = ctypes.c_void_p
    libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int,
                          ctypes.c_int, ctypes.c_long]
    libc.munmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
    libc.mincore.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p]
    pages = (size + mmap.PAGESIZE - 1) // mmap.PAGESIZE
    vector = (ctypes.c_ubyte * pages)()
    fd = os.open(path, os.O_RDONLY)
    try:
        address = libc.mmap(None, size, mmap.PROT_READ, mmap.MAP_SHARED, fd, 0)
        if address in (None, ctypes.c_void_p(-1).value):
            raise BenchError(f"mmap of {path}: {os.strerror(ctypes.get_errno())}")
        try:
            if libc.mincore(address, size, vector) != 0:
                raise BenchError(f"mincore on {path}: {os.strerror(ctypes.get_errno())}")
        finally:
            libc.munmap(address, size)
    finally:
        os.close(fd)
    low_bits = bytes(b & 1 for b in range(256))
    return bytes(vector).translate(low_bits).count(1) / pages  # bit 0: resident


def read_until_closed(fd):
    """Everything a command writes to fd until its end, a pipe's or a terminal's (EIO once the
    last holder of the terminal's other side has gone)."""
    chunks = []
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        chunks.append(chunk)
    return b"".join(chunks)


def drop_from_cache(path):
    """Drops the file's pages from the page cache without root: written back first (a dirty page
    cannot be dropped), then POSIX_FADV_DONTNEED. Checked with mincore: at most 1 % may stay.
    Every other dirty page is written back too, so that the write-back of an earlier row's output
    does not compete with the run for the disk."""
    os.sync()
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
        os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    finally:
        os.close(fd)
    share = resident_share(path)
    if share > 0.01:
        raise BenchError(f"{path}: {share:.1%} of its pages still cached after the drop")


def warm_if_needed(path):
    """Reads the file into the page cache unless nearly all of it stands there already."""
    if resident_share(path) < 0.99:
        warm_in_cache(path)


def warm_in_cache(path):
    """Reads the file once, so that the next run finds all of it in the page cache."""
    with open(path, "rb") as f:
        while f.read(16 * MIB):
            pass
    share = resident_share(path)
    if share < 0.99:
        raise BenchError(f"{path}: only {share:.1%} of its pages cached after a full read")


# ---------------------------------------------------------------- running


class Result:
    def __init__(self, seconds, code, out, maxrss_kib):
        self.seconds = seconds
        self.code = code
        self.out = out
        self.maxrss_kib = maxrss_kib


TIME = "/usr/bin/time"


def run(cmd, cwd, env, mode="pipe", measure_rss=False):
    """Runs cmd with standard input from /dev/null and standard output on a pipe (read to its
    end) or a pseudo-terminal; returns the wall time, exit code and output. With measure_rss the
    command runs under /usr/bin/time, whose "%M" (the "Maximum resident set size" of time -v) is
    the peak memory of the command alone: the rusage of a child of this script would also count
    the copy of this script that the child is until its exec."""
    err_path = os.path.join(cwd, "STDERR.TXT")
    rss_path = os.path.join(cwd, "MAXRSS.TXT")
    if measure_rss:
        cmd = [TIME, "-f", "%M", "-o", rss_path] + cmd
    with open(err_path, "wb") as err:
        if mode == "pty":
            master, slave = pty.openpty()
            start = time.perf_counter()
            proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=slave,
                                    stderr=err)
            os.close(slave)
            out = read_until_closed(master)
            status = os.waitpid(proc.pid, 0)[1]
            seconds = time.perf_counter() - start
            os.close(master)
        elif mode in ("tty", "tty-in"):
            # The keyboard a terminal (the controlling one of a session of the command's own), the
            # output on it too or on a pipe: only where the output goes differs.
            master, slave = pty.openpty()

            def take_terminal():
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)

            start = time.perf_counter()
            proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=slave,
                                    stdout=slave if mode == "tty" else subprocess.PIPE,
                                    stderr=err, start_new_session=True, preexec_fn=take_terminal)
            os.close(slave)
            out = read_until_closed(master if mode == "tty" else proc.stdout.fileno())
            status = os.waitpid(proc.pid, 0)[1]
            seconds = time.perf_counter() - start
            if proc.stdout:
                proc.stdout.close()
            os.close(master)
        elif mode == "null":  # a peer that only reads: what it writes goes nowhere
            start = time.perf_counter()
            proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=err)
            status = os.waitpid(proc.pid, 0)[1]
            seconds = time.perf_counter() - start
            out = b""
        else:
            start = time.perf_counter()
            proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=err)
            out = proc.stdout.read()
            proc.stdout.close()
            status = os.waitpid(proc.pid, 0)[1]
            seconds = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
    with open(err_path, "rb") as f:
        errors = f.read()
    rss = None
    if measure_rss:
        with open(rss_path) as f:
            lines = f.read().split()
        os.remove(rss_path)
        if not lines or not lines[-1].isdigit():
            raise BenchError(f"/usr/bin/time gave no peak memory for {cmd}")
        rss = int(lines[-1])
        # time reports "Command exited with non-zero status N" first and exits with N itself.
    result = Result(seconds, proc.returncode, out, rss)
    result.err = errors
    return result


class Case:
    """One row of the table: a VORN command and a peer (another command, or another VORN
    case's median), with a check of every run's result."""

    def __init__(self, group, label, vorn, peer=None, peer_label="", check_vorn=None,
                 check_peer=None, target=None, target_text="", mode="pipe", peer_mode="pipe",
                 peer_once=False, kind="time", hits=None, before_vorn=None, before_peer=None,
                 after=None):
        self.group = group
        self.label = label
        self.vorn = vorn  # list of arguments, or None for a row that only compares medians
        self.peer = peer  # list of arguments, a Case, or None
        self.peer_label = peer_label
        self.check_vorn = check_vorn
        self.check_peer = check_peer
        self.target = target  # largest ratio that meets the target, or None
        self.target_text = target_text
        self.mode = mode
        self.peer_mode = peer_mode
        self.peer_once = peer_once
        self.kind = kind
        self.hits = hits
        # Called before each run of that side, untimed (a drop from the page cache, say), and
        # once after the case's runs of a round.
        self.before_vorn = before_vorn
        self.before_peer = before_peer
        self.after = after
        self.vorn_times = []
        self.peer_times = []
        self.vorn_rss = []
        self.peer_rss = []

    def vorn_median(self):
        return statistics.median(self.vorn_times) if self.vorn_times else None

    def peer_median(self):
        if isinstance(self.peer, Case):
            return self.peer.vorn_median()
        return statistics.median(self.peer_times) if self.peer_times else None


class Bench:
    def __init__(self, args):
        self.args = args
        self.quiet = args.quiet
        self.data = os.path.abspath(args.data)
        self.env = dict(os.environ, LC_ALL="C")
        self.env.pop("GREP_OPTIONS", None)
        self.env.pop("RIPGREP_CONFIG_PATH", None)
        self.tty_env = dict(self.env, LC_ALL="C.UTF-8")
        self.failures = []

    def out_path(self):
        return os.path.join(self.data, "OUT.BIN")

    def clear_out(self):
        for name in os.listdir(self.data):
            if name.upper() == "OUT.BIN":
                os.remove(os.path.join(self.data, name))

    def fail(self, case, who, why, result):
        detail = result.out[-600:].decode("cp1252", errors="replace") if result else ""
        err = result.err[-300:].decode(errors="replace") if result else ""
        raise BenchError(f"{case.group} / {case.label}: {who}: {why}\n"
                         f"--- last output:\n{detail}\n--- stderr:\n{err}")

    def execute(self, case, who, cmd, mode, check, before=None):
        self.clear_out()
        # Every run starts with nothing of the machine's waiting to be written: the kernel holds
        # back a writer once enough is dirty (a copy's 1 MiB writes then took 4.5 ms each, not
        # 0.4), and what is dirty depends on what ran before, not on the command measured.
        os.sync()
        if before:
            before()
        env = self.tty_env if mode == "pty" else self.env
        result = run(cmd, self.data, env, mode, measure_rss=case.kind == "large")
        if check:
            why = check(result)
            if why:
                self.fail(case, who, why, result)
        self.clear_out()
        return result

    def run_rounds(self, cases, rounds):
        for round_index in range(rounds):
            log(self.quiet, f"round {round_index + 1} of {rounds}")
            for case in cases:
                if case.vorn is not None:
                    r = self.execute(case, "vorn", case.vorn, case.mode, case.check_vorn,
                                     case.before_vorn)
                    case.vorn_times.append(r.seconds)
                    case.vorn_rss.append(r.maxrss_kib)
                if isinstance(case.peer, list) and (round_index == 0 or not case.peer_once):
                    r = self.execute(case, case.peer_label, case.peer, case.peer_mode,
                                     case.check_peer, case.before_peer)
                    case.peer_times.append(r.seconds)
                    case.peer_rss.append(r.maxrss_kib)
                if case.after:
                    case.after()


# ---------------------------------------------------------------- checks


def vorn_no_hit(result):
    if result.code != 0:
        return f"exit code {result.code}, not 0"
    if NO_HIT not in result.out or SEARCH_DONE not in result.out:
        return "no 'Nessun elemento trovato' summary"
    return None


def grep_count(expected):
    def check(result):
        if result.code not in (0, 1):
            return f"exit code {result.code}"
        if result.out.strip() != str(expected).encode():
            return f"count {result.out.strip()!r}, not {expected}"
        return None
    return check


def rg_none(result):
    if result.code != 1 or result.out.strip() not in (b"", b"0"):
        return f"exit code {result.code} with {result.out[:80]!r}: a hit where there is none"
    return None


def hit_position_text(position):
    return f"Posizione del byte *** {position:,}".replace(",", ".").encode()


def vorn_copied(out_path, expected_bytes, position, hits=1):
    """A run that reported its hit at position (1-based) and left exactly expected_bytes."""
    def check(result):
        if result.code != 0:
            return f"exit code {result.code}, not 0"
        if position is not None and hit_position_text(position) not in result.out:
            return f"no hit reported at position {position}"
        if result.out.count(HIT_REPORT) != hits:
            return f"not exactly {hits} hit report(s)"
        return compare_file(out_path, expected_bytes)
    return check


def compare_file(path, expected):
    found = [n for n in os.listdir(os.path.dirname(path)) if n.upper() == "OUT.BIN"]
    if not found:
        return "no output file"
    with open(os.path.join(os.path.dirname(path), found[0]), "rb") as f:
        content = f.read()
    if content != expected():
        return f"output file of {len(content)} bytes differs from the expected bytes"
    return None


def peer_copied(out_path, expected_bytes):
    def check(result):
        if result.code != 0:
            return f"exit code {result.code}"
        return compare_file(out_path, expected_bytes)
    return check


# ---------------------------------------------------------------- the cases


BRE_SPECIAL = set(".[]*^$\\")
ERE_SPECIAL = BRE_SPECIAL | set("+?(){}|")


def regex_for(string, wildcard, special):
    """The jolly string as a regular expression: '.' at the wildcard, other bytes literal."""
    def literal(part):
        return "".join("\\" + c if c in special else c for c in arg(part))
    return literal(string[:wildcard]) + "." + literal(string[wildcard + 1:])


def vorn_literal(text):
    return '-"' + text.decode("latin-1") + '"'


def arg(text):
    return text.decode("latin-1")


def build_cases(bench, vorn, rg, strings, sizes):
    size, copy_len = sizes["size"], sizes["copy"]
    out = bench.out_path()
    grep = ["grep", "-c", "-F", "-a"]
    cases = []

    # a. full scans without hits
    plain_rows = []
    for fname, scan, jolly, tag in (("RANDOM.BIN", RANDOM_SCAN, RANDOM_JOLLY, "random"),
                                    ("TEXT.BIN", strings["text_scan"], strings["text_jolly"],
                                     "text")):
        base = [vorn, fname, "+OUT.BIN"]
        modes = (("", [], [], False), ("/R", ["/R"], [], False), ("/I", ["/I"], ["-i"], False),
                 ("/J", ["/J"], None, True))
        plain = None
        for name, opts, gopts, is_jolly in modes:
            string = jolly if is_jolly else scan
            label = f"scan {tag} {name or 'forwards'}"
            vcmd = base + [vorn_literal(string)] + opts
            if is_jolly:
                # The wildcard has no fixed-string form in grep: the same search as a regex.
                middle = string.index(b"?")
                gcmd = ["grep", "-c", "-a", "-e", regex_for(string, middle, BRE_SPECIAL), fname]
                glabel = "grep -c -a (regex)"
                rcmd = [rg, "-c", "-a", "-e", regex_for(string, middle, ERE_SPECIAL), fname
                        ] if rg else None
            else:
                gcmd, glabel = grep + gopts + ["-e", arg(string), fname], "grep -c -F -a" + (
                    " -i" if gopts else "")
                rcmd = [rg, "-c", "-F", "-a"] + gopts + ["-e", arg(string), fname] if rg else None
            row = Case("a. scan, no hit", label, vcmd, gcmd, glabel, vorn_no_hit, grep_count(0),
                       target=None if is_jolly else 1.0,
                       target_text="" if is_jolly else "<= 1.0 x grep")
            cases.append(row)
            if rcmd:
                # Forwards and /R on every core: half of ripgrep's time; /I and /J as before.
                every_core = name in ("", "/R")
                cases.append(Case("a. scan, no hit", label, None, rcmd, "rg" + (
                    " (regex)" if is_jolly else ""), check_peer=rg_none,
                    target=0.5 if every_core else 0.9,
                    target_text="<= 0.5 x rg" if every_core else "<= 0.9 x rg"))
                cases[-1].peer_of = row
                if every_core:
                    # Both held to the same two cores: the scan's own speed, not the core count.
                    cases.append(Case("a. scan, no hit", f"{label}, 2 cores", TWO_CORES + vcmd,
                                      TWO_CORES + rcmd, "rg, 2 cores", vorn_no_hit, rg_none,
                                      target=0.9, target_text="<= 0.9 x rg"))
            if not name:
                plain = row
                plain_rows.append(row)
            elif name in ("/R", "/I"):
                plain_rows.append(row)
            if name in ("/I", "/J"):
                cases.append(Case("a. scan, no hit", f"scan {tag} {name}", None, plain,
                                  f"vorn scan {tag} forwards", target=1.5,
                                  target_text="<= 1.5 x plain scan"))
                cases[-1].compare_to = row

    # b. worst cases, against VORN's best scan
    worst = []
    for label, fname, infile, opts, grep_pattern in (
            ("254 A + B on all-A", "ALLA.BIN", "W1.BIN", [], b"A" * 254 + b"B"),
            ("254 A + B on all-A /R", "ALLA.BIN", "W1.BIN", ["/R"], b"A" * 254 + b"B"),
            ("B + 254 A on all-A", "ALLA.BIN", "W2.BIN", [], b"B" + b"A" * 254),
            ("B + 254 A on all-A /R", "ALLA.BIN", "W2.BIN", ["/R"], b"B" + b"A" * 254),
            ("2-byte string on random", "RANDOM.BIN", None, [], PAIR),
            ("2-byte string on random /R", "RANDOM.BIN", None, ["/R"], PAIR)):
        string_arg = "-" + infile if infile else vorn_literal(grep_pattern)
        row = Case("b. worst case", label, [vorn, fname, "+OUT.BIN", string_arg] + opts,
                   grep + ["-e", arg(grep_pattern), fname], "grep -c -F -a", vorn_no_hit,
                   grep_count(0))
        cases.append(row)
        worst.append(row)

    # c. dense hits: every hit copied, one byte each
    dense = strings["dense"]
    with open(os.path.join(bench.data, "TEXT.BIN"), "rb") as f:
        text = f.read()
    hits = text.count(dense)
    del text
    if hits < 2:
        raise BenchError(f"the dense string {dense!r} has {hits} hits")
    dense_first = dense[:1] * hits

    def dense_check(result):
        if result.code != 0:
            return f"exit code {result.code}"
        reports = result.out.count(HIT_REPORT)
        if reports != hits:
            return f"{reports} hit reports, not {hits}"
        return compare_file(out, lambda: dense_first)

    def grep_lines(result):
        if result.code != 0:
            return f"exit code {result.code}"
        lines = result.out.count(b"\n")
        if lines != hits:
            return f"{lines} lines, not {hits}"
        return None

    cases.append(Case("c. dense hits", f"/Q /N1 on text ({hits:,} hits)",
                      [vorn, "TEXT.BIN", "+OUT.BIN", "-DENSE.BIN", "/Q", "/N1"],
                      ["grep", "-obaF", "-e", arg(dense), "TEXT.BIN"], "grep -obaF",
                      dense_check, grep_lines, kind="hits", hits=hits, target=20.0,
                      target_text="<= 20 x grep -obaF"))

    # d. copies of copy_len bytes from a hit at the middle of RANDOM.BIN; the range is the marker
    # alone, so that the row times the copy.
    start = size // 2
    with open(os.path.join(bench.data, "RANDOM.BIN"), "rb") as f:
        f.seek(start)
        head = f.read(len(COPY_MARK))
    if head != COPY_MARK:
        raise BenchError("RANDOM.BIN lacks its copy marker")

    def copied():
        with open(os.path.join(bench.data, "RANDOM.BIN"), "rb") as f:
            f.seek(start)
            return f.read(copy_len)

    copy_cmd = [vorn, "RANDOM.BIN", "+OUT.BIN", vorn_literal(COPY_MARK), f"/S{start + 1}",
                f"/C{len(COPY_MARK)}", f"/N{copy_len}"]
    dd = ["dd", "if=RANDOM.BIN", "of=OUT.BIN", "bs=4k", f"skip={start // 4096}",
          f"count={copy_len // 4096}", "status=none"]
    tail_head = ["bash", "-c", f"tail -c +{start + 1} RANDOM.BIN | head -c {copy_len} >OUT.BIN"]
    vcheck = vorn_copied(out, copied, start + 1)
    pcheck = peer_copied(out, copied)
    mib = copy_len // MIB
    fwd = Case("d. copy", f"copy {mib} MiB forwards", copy_cmd, dd, "dd bs=4k", vcheck, pcheck,
               target=1.2, target_text="<= 1.2 x dd")
    rev = Case("d. copy", f"copy {mib} MiB /R", copy_cmd + ["/R"], dd, "dd bs=4k", vcheck, pcheck,
               target=1.2, target_text="<= 1.2 x dd")
    dd_large = ["dd", "if=RANDOM.BIN", "of=OUT.BIN", "bs=1M", "iflag=skip_bytes,count_bytes",
                f"skip={start}", f"count={copy_len}", "status=none"]
    fwd_large = Case("d. copy", f"copy {mib} MiB forwards", None, dd_large, "dd bs=1M",
                     check_peer=pcheck, target=1.0, target_text="<= 1.0 x dd bs=1M")
    fwd_large.peer_of = fwd
    rev_fwd = Case("d. copy", f"copy {mib} MiB /R", None, fwd, "copy forwards", target=1.3,
                   target_text="<= 1.3 x forwards")
    rev_fwd.compare_to = rev
    cases += [fwd, fwd_large, Case("d. copy", f"copy {mib} MiB forwards", None, tail_head,
                                   "tail -c | head -c", check_peer=pcheck), rev, rev_fwd]

    # e. the console's cost: the forward copy with standard output on a terminal and on a pipe
    cases.append(Case("e. console", f"copy {mib} MiB, stdout on a pty", copy_cmd, copy_cmd,
                      "same, stdout on a pipe", vcheck, vcheck, target=1.1,
                      target_text="<= 1.1 x pipe", mode="pty", peer_mode="pipe"))

    # f. a sparse file larger than 4 GiB: the hit near its end found and copied to the end
    big = sizes["big"]
    big_pos = big - MIB
    big_check = vorn_copied(out, lambda: BIG_MARK + bytes(MIB - len(BIG_MARK)), big_pos + 1)
    big_rows = [Case("f. large file", f"sparse {big / GIB:.2f} GiB, hit near the end", [
        vorn, "BIG.BIN", "+OUT.BIN", vorn_literal(BIG_MARK)], ["grep", "-c", "-F", "-e",
                                                               arg(BIG_MARK), "BIG.BIN"],
        "grep -c -F (skips holes)", big_check, grep_count(1), kind="large")]
    if sizes["big_peers"]:
        big_rows.append(Case("f. large file", "", None, grep + ["-e", arg(BIG_MARK), "BIG.BIN"],
                             "grep -c -F -a (1 run)", check_peer=grep_count(1), peer_once=True,
                             kind="large"))
        if rg:
            big_rows.append(Case("f. large file", "", None, [rg, "-c", "-F", "-a", "-e",
                                                             arg(BIG_MARK), "BIG.BIN"],
                                 "rg -c -F -a", check_peer=grep_count(1), kind="large"))
    for row in big_rows[1:]:
        row.peer_of = big_rows[0]
    cases += big_rows

    # f. a sparse file with data in three places and one hit near the end: the holes passed over
    sparse = sizes["sparse"]
    sparse_at = sizes["sparse_mark"]

    def sparse_tail():
        with open(os.path.join(bench.data, "SPARSE.BIN"), "rb") as f:
            f.seek(sparse_at)
            return f.read()

    sparse_check = vorn_copied(out, sparse_tail, sparse_at + 1)
    grep_sparse = ["grep", "-c", "-F", "-e", arg(SPARSE_MARK), "SPARSE.BIN"]
    for name, opts in (("forwards", []), ("/R", ["/R"])):
        cases.append(Case("f. large file",
                          f"sparse {sparse / GIB:.0f} GiB, data in 3 places, hit near the end, {name}",
                          [vorn, "SPARSE.BIN", "+OUT.BIN", vorn_literal(SPARSE_MARK)] + opts,
                          grep_sparse, "grep -c -F (skips holes)", sparse_check, grep_count(1),
                          target=3.0, target_text="<= 3 x grep"))

    # k. a copy of a sparse range: the whole of COPY4.BIN from its mark at the start, its holes kept
    # (the destination's room on the disk checked after every run), beside cp --sparse=always
    copy4 = os.path.join(bench.data, "COPY4.BIN")
    copy4_data = sizes["copy4_data"]

    def sparse_copy_check(allocated, vorn_side):
        def check(result):
            if result.code != 0:
                return f"exit code {result.code}"
            if vorn_side and result.out.count(HIT_REPORT) != 1:
                return "not exactly 1 hit report"
            why = same_sparse_bytes(out, copy4)
            if why:
                return why
            allocated.append(os.stat(out).st_blocks * 512)
            return None
        return check

    vorn_allocated, cp_allocated = [], []
    copy4_size = sizes["copy4"]
    shown4 = f"{copy4_size // GIB} GiB" if copy4_size % GIB == 0 else f"{copy4_size // MIB} MiB"
    sparse_copy = Case("k. sparse copy", f"copy of a sparse {shown4} range",
                       [vorn, "COPY4.BIN", "+OUT.BIN", vorn_literal(SPARSE_COPY_MARK)],
                       ["cp", "--sparse=always", "COPY4.BIN", "OUT.BIN"], "cp --sparse=always",
                       sparse_copy_check(vorn_allocated, True),
                       sparse_copy_check(cp_allocated, False), target=1.5,
                       target_text="<= 1.5 x cp")
    sparse_copy.allocated = (vorn_allocated, cp_allocated, copy4_data)
    cases.append(sparse_copy)

    # h. files that are not in the page cache: each run finds its file dropped from the cache,
    # the runs of the row after it find it cached again
    random_path = os.path.join(bench.data, "RANDOM.BIN")

    def drop():
        drop_from_cache(random_path)

    def warm():
        warm_in_cache(random_path)

    def exit_zero(result):
        return None if result.code == 0 else f"exit code {result.code}"

    # The scan against cat of the same file, on RANDOM.BIN and on a file of several GiB (copies
    # of it), forwards and with /R.
    cold_big = os.path.join(bench.data, "COLD.BIN")
    cold_size = sizes["cold"]
    for fname, path, shown, after in (
            ("RANDOM.BIN", random_path, "", warm),
            ("COLD.BIN", cold_big, f" of {cold_size / GIB:.0f} GiB" if cold_size >= GIB
             else f" of {cold_size // MIB} MiB", None)):
        def drop_it(path=path):
            drop_from_cache(path)
        scan_cmd = [vorn, fname, "+OUT.BIN", vorn_literal(RANDOM_SCAN)]
        cold_fwd = Case("h. cold file", f"cold scan{shown} forwards", scan_cmd, ["cat", fname],
                        "cat of the cold file", vorn_no_hit, exit_zero, target=1.05,
                        target_text="<= 1.05 x cat", peer_mode="null", before_vorn=drop_it,
                        before_peer=drop_it, after=after)
        cases.append(cold_fwd)
        cases.append(Case("h. cold file", f"cold scan{shown} /R", scan_cmd + ["/R"], cold_fwd,
                          "cold scan forwards", vorn_no_hit, target=1.1,
                          target_text="<= 1.1 x forwards", before_vorn=drop_it, after=after))
    cases.append(Case("h. cold file", f"copy {mib} MiB forwards, source cold", copy_cmd, copy_cmd,
                      "same, source cached", vcheck, vcheck, target=1.05,
                      target_text="<= 1.05 x cached", before_vorn=drop, before_peer=warm,
                      after=warm))
    cases.append(Case("h. cold file", f"copy {mib} MiB /R, source cold", copy_cmd + ["/R"],
                      copy_cmd + ["/R"], "same, source cached", vcheck, vcheck, target=1.1,
                      target_text="<= 1.1 x cached", before_vorn=drop, before_peer=warm,
                      after=warm))
    # The same copies from a search that scans ahead on every core: forwards the hit opens a
    # range that runs on to the end of the file, /R closes one that starts 8 MiB below it. The
    # hit lies in the walk's first window, which is read before the threads start; with the hit
    # 1 MiB into the walk the threads are reading when the hit's copy begins and pause for it.
    for shown, into in (("", 0), (", hit 1 MiB into the walk", MIB)):
        ahead_fwd = [vorn, "RANDOM.BIN", "+OUT.BIN", vorn_literal(COPY_MARK),
                     f"/S{start + 1 - into}", f"/N{copy_len}"]
        ahead_rev = [vorn, "RANDOM.BIN", "+OUT.BIN", vorn_literal(COPY_MARK),
                     f"/S{max(1, start + 1 - 8 * MIB)}", f"/E{start + len(COPY_MARK) + into}",
                     f"/N{copy_len}", "/R"]
        cases.append(Case("h. cold file",
                          f"copy {mib} MiB forwards scanning ahead{shown}, source cold",
                          ahead_fwd, ahead_fwd, "same, source cached", vcheck, vcheck,
                          target=1.05, target_text="<= 1.05 x cached", before_vorn=drop,
                          before_peer=warm, after=warm))
        cases.append(Case("h. cold file", f"copy {mib} MiB /R scanning ahead{shown}, source cold",
                          ahead_rev, ahead_rev, "same, source cached", vcheck, vcheck,
                          target=1.1, target_text="<= 1.1 x cached", before_vorn=drop,
                          before_peer=warm, after=warm))

    # i. the search's progress, drawn on a terminal once a search has run for a while: a long
    # scan without hits, the keyboard a terminal in both runs, the output on it or on a pipe. Real
    # data on one core (the holes of a sparse file are passed at once, and every core reads the
    # data fast), so that the search takes seconds.
    long_size = sizes["long"]

    def progress_check(seen):
        def check(result):
            seen.append(PROGRESS in result.out)
            return vorn_no_hit(result)
        return check

    # The long file in the page cache before every run: the rows before it may have pushed part
    # of it out (9.8 of its 12 GiB were found there once), and a run that reads from the disk
    # measures the disk.
    long_path = os.path.join(bench.data, "LONG.BIN")

    def long_warm():
        warm_if_needed(long_path)

    for name, opts in (("forwards", []), ("/R", ["/R"])):
        progress_seen = []
        long_scan = ["taskset", "-c", "0", vorn, "LONG.BIN", "+OUT.BIN",
                     vorn_literal(RANDOM_SCAN)] + opts
        shown = f"{long_size // GIB} GiB" if long_size % GIB == 0 else f"{long_size // MIB} MiB"
        row = Case("i. progress", f"scan of {shown} {name} on one core, "
                   "stdout on the terminal", long_scan, long_scan,
                   "same, stdout on a pipe", progress_check(progress_seen), vorn_no_hit, target=1.05,
                   target_text="<= 1.05 x pipe", mode="tty", peer_mode="tty-in",
                   before_vorn=long_warm, before_peer=long_warm)
        row.progress_seen = progress_seen
        cases.append(row)

    # j. carving: every PNG file of a sparse image copied into a file of its own through its
    # footer, against the /L run that only lists where they begin
    carve_files = sizes["carve_files"]
    carve_dir = os.path.join(bench.data, "carve")
    header, footer = "-x\"" + PNG_SIGNATURE.hex() + "\"", "/Fx\"" + PNG_END.hex() + "\""

    def emptied(directory):
        """What empties a directory of carved files before each run of VORN."""
        def empty():
            shutil.rmtree(directory, ignore_errors=True)
            os.mkdir(directory)
        return empty

    def carved(result):
        if result.code != 0:
            return f"exit code {result.code}, not 0"
        names = sorted(os.listdir(carve_dir))
        want = sorted(f"png_{at + 1}.png" for at in carve_files)
        if names != want:
            return f"carve holds {len(names)} files, not the {len(want)} expected"
        for at, data in carve_files.items():
            with open(os.path.join(carve_dir, f"png_{at + 1}.png"), "rb") as f:
                if f.read() != data:
                    return f"png_{at + 1}.png is not the PNG file at {at + 1}"
        return None

    def listed(result):
        want = "".join(f"{at + 1}\n" for at in sorted(carve_files)).encode()
        if result.code != 0 or result.out != want:
            return f"exit code {result.code}, list {result.out[:200]!r}"
        return None

    # ... and many hits carved into one directory: each new name is looked up there without
    # regard to case, against the same copies written into one outfile
    many = sizes["many_data"]
    many_dir = os.path.join(bench.data, "many")
    many_header = vorn_literal(MANY_HEADER)

    def many_carved(result):
        if result.code != 0:
            return f"exit code {result.code}, not 0"
        names = os.listdir(many_dir)
        if len(names) != MANY_HITS:
            return f"many holds {len(names)} files, not {MANY_HITS}"
        for at in range(0, len(many), MANY_STRIDE):
            with open(os.path.join(many_dir, f"hit_{at + 1}.bin"), "rb") as f:
                if f.read() != many[at:at + MANY_COPY]:
                    return f"hit_{at + 1}.bin is not the copy of the hit at {at + 1}"
        return None

    def many_in_one(result):
        want = b"".join(many[at:at + MANY_COPY] for at in range(0, len(many), MANY_STRIDE))
        return compare_file(bench.out_path(), lambda: want) if result.code == 0 else (
            f"exit code {result.code}, not 0")

    cases.append(Case("j. carving", f"{MANY_HITS} hits into files of their own in one directory, "
                      f"/O /N{MANY_COPY}",
                      [vorn, "MANY.BIN", "+many/hit.bin", many_header, f"/N{MANY_COPY}", "/O",
                       "/Q"],
                      [vorn, "MANY.BIN", "+OUT.BIN", many_header, f"/N{MANY_COPY}", "/Q"],
                      "the same copies into one outfile", many_carved, many_in_one, target=10.0,
                      target_text="<= 10 x one outfile", before_vorn=emptied(many_dir),
                      after=lambda: shutil.rmtree(many_dir, ignore_errors=True)))

    carve_size = f"{sizes['carve'] / GIB:.0f} GiB"
    cases.append(Case("j. carving", f"{len(carve_files)} PNG files of sparse {carve_size}, /O /F",
                      [vorn, "CARVE.IMG", "+carve/png.png", header, footer, "/N50000000", "/O",
                       "/Q"],
                      [vorn, "CARVE.IMG", header, "/L", "/Q"], "/L of the same header", carved,
                      listed, target=2.0, target_text="<= 2 x /L", before_vorn=emptied(carve_dir),
                      after=lambda: shutil.rmtree(carve_dir, ignore_errors=True)))
    return cases, plain_rows, worst


MEMORY_RUNS = (("SMALL.BIN", []), ("RANDOM.BIN", []), ("BIG.BIN", []), ("SPARSE.BIN", []),
               ("RANDOM.BIN", TWO_CORES), ("RANDOM.BIN", ["/R"]))


def memory_rows(bench, vorn):
    """g. peak memory of the same scan on a small, a large and sparse files beyond 4 GiB, on every
    core, and of the large one on two cores and backwards: KiB, in the order of MEMORY_RUNS."""
    rows = []
    for fname, extra in MEMORY_RUNS:
        bench.clear_out()
        prefix = extra if extra == TWO_CORES else []
        opts = [] if extra == TWO_CORES else extra
        result = run(prefix + [vorn, fname, "+OUT.BIN", vorn_literal(RANDOM_SCAN)] + opts,
                     bench.data, bench.env, measure_rss=True)
        why = vorn_no_hit(result)
        if why:
            raise BenchError(f"g. memory / {fname}: {why}")
        rows.append(result.maxrss_kib)
    return rows


# ---------------------------------------------------------------- the table


def fmt_time(seconds):
    if seconds is None:
        return "-"
    return f"{seconds * 1000:.1f} ms" if seconds < 1 else f"{seconds:.3f} s"


def fmt_mib(kib):
    return f"{kib / 1024:.1f} MiB"


def table(bench, cases, plain_rows, worst, memory, sizes):
    rows = []  # case, vorn, peer, ratio, target, verdict

    def add(label, v, p, ratio, target_text, ok):
        verdict = "-" if ok is None else ("ok" if ok else "MISS")
        rows.append((label, v, p, f"{ratio:.2f}" if ratio is not None else "-", target_text or "-",
                     verdict))

    for case in cases:
        v = case.vorn_median()
        p = case.peer_median()
        if hasattr(case, "compare_to"):  # /J against the plain scan
            v = case.compare_to.vorn_median()
        if hasattr(case, "peer_of"):  # a second peer of the row above
            v = case.peer_of.vorn_median()
        ratio = v / p if v and p else None
        label = f"{case.label} vs {case.peer_label}" if case.label else f"  ... vs {case.peer_label}"
        if hasattr(case, "peer_of") and case.peer_of.label:
            label = f"{case.peer_of.label} vs {case.peer_label}"
        if case.kind == "hits":
            vtext = f"{fmt_time(v)} ({case.hits / v:,.0f} hits/s)"
            ptext = f"{fmt_time(p)} ({case.hits / p:,.0f} hits/s)"
            ok = None if case.target is None or ratio is None else ratio <= case.target
            add(label, vtext, ptext, ratio, case.target_text, ok)
            continue
        vtext, ptext = fmt_time(v), fmt_time(p)
        if hasattr(case, "progress_seen"):
            label += f" (progress drawn in {sum(case.progress_seen)} of {len(case.progress_seen)} runs)"
        if case.kind == "large":
            source = case.peer_of if hasattr(case, "peer_of") else case
            peer_rss = max(case.peer_rss) if case.peer_rss else None
            vtext += f", {fmt_mib(max(source.vorn_rss))}"
            if peer_rss:
                ptext += f", {fmt_mib(peer_rss)}"
            ok = True if not hasattr(case, "peer_of") else None
            add(label, vtext, ptext, ratio, "searched whole" if ok else "-", ok)
            continue
        ok = None if case.target is None or ratio is None else ratio <= case.target
        add(label, vtext, ptext, ratio, case.target_text, ok)
        if hasattr(case, "allocated") and case.allocated[0]:
            # Room on the disk: the largest any run's output took, against the data it copied.
            mine, theirs, data = case.allocated
            add(f"{case.label}: room its output takes on the disk vs its data "
                f"(cp --sparse=always: {fmt_mib(max(theirs) / 1024) if theirs else '-'})",
                fmt_mib(max(mine) / 1024), fmt_mib(data / 1024), max(mine) / data,
                "<= data + 4 MiB", max(mine) <= data + 4 * MIB)

    # The best case is VORN's fastest scan without hits: the plain ones and the worst cases.
    if not plain_rows or not worst or memory is None:  # a run of some groups only
        return rows
    best_row = min(plain_rows + worst, key=lambda c: c.vorn_median())
    best = best_row.vorn_median()
    for case in worst:
        if case is best_row:
            continue
        v = case.vorn_median()
        add(f"{case.label} vs VORN best ({best_row.label})", fmt_time(v), fmt_time(best), v / best,
            "<= 2.0 x best", v / best <= 2.0)
    small_kib, large_kib, big_kib = memory[:3]
    add(f"peak memory: scan of {sizes['size'] // MIB} MiB vs {sizes['small'] // MIB} MiB",
        fmt_mib(large_kib), fmt_mib(small_kib), large_kib / small_kib, "<= 1.10 (flat)",
        large_kib / small_kib <= 1.10)
    add(f"peak memory: scan of sparse {sizes['big'] / GIB:.2f} GiB vs {sizes['small'] // MIB} MiB",
        fmt_mib(big_kib), fmt_mib(small_kib), big_kib / small_kib, "<= 1.10 (flat)",
        big_kib / small_kib <= 1.10)
    for (fname, extra), kib in zip(MEMORY_RUNS, memory):
        how = "2 cores" if extra == TWO_CORES else ("every core" + (" /R" if extra else ""))
        add(f"peak memory: scan of {fname}, {how}", fmt_mib(kib), "-", None,
            f"<= {MEMORY_CAP_KIB // 1024} MiB", kib <= MEMORY_CAP_KIB)
    return rows


def render(rows):
    head = ("case", "VORN median", "peer median", "ratio", "target", "")
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
    lines = ["| " + " | ".join(str(h).ljust(w) for h, w in zip(head, widths)) + " |",
             "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    for r in rows:
        lines.append("| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tiny", action="store_true",
                        help="small files and a small sparse file: checks that the benchmark "
                             "works, judges no times")
    parser.add_argument("--rounds", type=int, default=None, help="rounds (default 5, tiny 1)")
    parser.add_argument("--size-mib", type=int, default=None,
                        help="size of the main files (default 256, tiny 4)")
    parser.add_argument("--data", default=None,
                        help="data directory (default bench/data, tiny build/bench-ci/data)")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"),
                        help="Release build directory (default build/release)")
    parser.add_argument("--vorn", default=None, help="use this vorn binary instead of building")
    parser.add_argument("--no-install", action="store_true",
                        help="do not install ripgrep when it is missing")
    parser.add_argument("--results", default=None, help="also write the table to this file")
    parser.add_argument("--strict", action="store_true", help="exit code 2 when a target misses")
    parser.add_argument("--quiet", action="store_true", help="print only the table")
    parser.add_argument("--groups", default=None,
                        help="run only these groups of cases, by letter, as a,h (g: peak memory); "
                             "the rows against VORN's best scan need a, b and g")
    args = parser.parse_args()
    rounds = args.rounds or (1 if args.tiny else 5)
    size = (args.size_mib or (4 if args.tiny else 256)) * MIB
    if args.data is None:
        args.data = os.path.join(ROOT, "build", "bench-ci", "data") if args.tiny else os.path.join(
            ROOT, "bench", "data")
    sizes = {"size": size, "copy": size // 2, "small": max(size // 16, MIB),
             "big": 4 * GIB + 64 * MIB, "big_peers": not args.tiny,
             "long": 64 * MIB if args.tiny else 12 * GIB, "sparse": (1 if args.tiny else 16) * GIB,
             "cold": 16 * MIB if args.tiny else 4 * GIB,
             "sparse_block": (256 * 1024 if args.tiny else 4 * MIB),
             "carve": (1 if args.tiny else 6) * GIB,
             "copy4": (64 * MIB if args.tiny else 4 * GIB)}

    try:
        vorn = os.path.abspath(args.vorn) if args.vorn else build_release(args.build, args.quiet)
        rg = find_tool("rg", "ripgrep", not args.no_install, args.quiet)
        if not os.access(TIME, os.X_OK) and not find_tool("time", "time", not args.no_install,
                                                          args.quiet):
            raise BenchError("/usr/bin/time (Debian package time) is needed for peak memory")
        strings = make_data(args.data, size, sizes["small"], sizes["big"], args.quiet)
        # The long file is many GiB: made only for the rows that read it.
        if not args.groups or "i" in args.groups.split(","):
            sizes["long"] = make_long(args.data, sizes["long"], args.quiet)
        # The cold rows' file of several GiB, only for them.
        if not args.groups or "h" in args.groups.split(","):
            sizes["cold"] = make_long(args.data, sizes["cold"], args.quiet, name="COLD")
        sizes["sparse_mark"] = make_sparse(args.data, sizes["sparse"], sizes["sparse_block"],
                                           args.quiet)
        sizes["carve_files"] = make_carve(args.data, sizes["carve"], 29, args.quiet)
        sizes["many_data"] = make_many_hits(args.data, args.quiet)
        sizes["copy4_data"] = make_sparse_copy(args.data, sizes["copy4"], sizes["sparse_block"],
                                               args.quiet)
        bench = Bench(args)
        cases, plain_rows, worst = build_cases(bench, vorn, rg, strings, sizes)
        if args.groups:
            chosen = set(args.groups.split(","))
            cases = [c for c in cases if c.group.split(".")[0] in chosen]
            plain_rows = [c for c in plain_rows if c in cases]
            worst = [c for c in worst if c in cases]
        bench.run_rounds(cases, rounds)
        memory = memory_rows(bench, vorn) if not args.groups or "g" in args.groups else None
    except BenchError as e:
        print(f"bench: FAILED: {e}", file=sys.stderr)
        return 1
    except subprocess.CalledProcessError as e:
        print(f"bench: FAILED: {e}", file=sys.stderr)
        return 1

    rows = table(bench, cases, plain_rows, worst, memory, sizes)
    misses = [r[0] for r in rows if r[5] == "MISS"]
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(line.split(":", 1)[1].strip() for line in f if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    header = [
        f"date: {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M UTC}",
        f"cores (nproc): {os.cpu_count()}; cpu: {cpu}; load average at the end: "
        f"{' '.join(f'{x:.2f}' for x in os.getloadavg())}",
        f"files: {size // MIB} MiB (random, text-like, all 'A'), {sizes['small'] // MIB} MiB, "
        f"sparse {sizes['big'] / GIB:.2f} GiB, {sizes['sparse'] / GIB:.0f} GiB and {sizes['copy4'] / GIB:.2f} GiB (copied); page cache warm but in h., where each run finds "
        f"its file dropped (fsync, POSIX_FADV_DONTNEED, checked with mincore); {rounds} round(s), "
        f"medians",
        f"peers: {tool_version(['grep', '--version'])}; "
        f"{tool_version([rg, '--version']) if rg else 'ripgrep: not installed'}; "
        f"{tool_version(['dd', '--version'])}; LC_ALL=C",
    ]
    text = "\n".join(header) + "\n\n" + render(rows) + "\n"
    if args.tiny:
        text += "\n(tiny run: the times mean nothing; the results were checked)\n"
    elif misses:
        text += "\nmissed targets: " + "; ".join(misses) + "\n"
    else:
        text += "\nevery target met\n"
    print(text)
    if args.results:
        with open(args.results, "w") as f:
            f.write(text)
    return 2 if (args.strict and misses and not args.tiny) else 0


if __name__ == "__main__":
    sys.exit(main())
