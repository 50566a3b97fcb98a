#!/usr/bin/env python3
"""Carving against the real program: files of real formats (PNG with the CRCs of its chunks, a
JPEG stream from SOI to EOI, GIF) hidden in a sparse image that passes 4 GiB, each kind carved in
one run with /O and a footer and listed with /L; a loop device searched and carved from where one
may be attached, and refused as an outfile; vorn.sh started through two symbolic links. Usage:
    carving.py path/to/vorn [CASE...]
"""
import os
import random
import shutil
import stat
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from vorn_scripts import SKIPPED, Script, exit_with, program_env, read_bytes  # noqa: E402

script = Script()
VORN_SH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "vorn.sh")

PNG_HEADER = '-x"89 50 4E 47 0D 0A 1A 0A"'
PNG_FOOTER = '/Fx"49 45 4E 44 AE 42 60 82"'
JPEG_HEADER = '-x"FF D8 FF"'
JPEG_FOOTER = '/Fx"FF D9"'
GIF_HEADER = '-"GIF89a"'
GIF_FOOTER = '/Fx"00 3B"'


def png(seed, width, height):
    """A PNG file: signature, IHDR, one IDAT of deflated rows, IEND, each chunk with its CRC."""
    rng = random.Random(seed)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    rows = b"".join(b"\0" + bytes(rng.randrange(256) for _ in range(width * 3))
                    for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def jpeg(seed, size):
    """A baseline JPEG stream: SOI, APP0 (JFIF), DQT, SOF0, DHT, SOS, entropy-coded bytes with
    every FF stuffed as FF 00, EOI."""
    rng = random.Random(seed)

    def segment(marker, body):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(body) + 2) + body

    scan = bytearray()
    for _ in range(size):
        byte = rng.randrange(256)
        scan.append(byte)
        if byte == 0xFF:
            scan.append(0)
    return (b"\xff\xd8" + segment(0xE0, b"JFIF\0\x01\x01\0\0\x01\0\x01\0\0")
            + segment(0xDB, b"\0" + bytes(rng.randrange(1, 100) for _ in range(64)))
            + segment(0xC0, b"\x08\0\x10\0\x10\x01\x01\x11\0")
            + segment(0xC4, b"\0" + bytes([0, 1, 5, 1, 1, 1, 1, 1, 1] + [0] * 7) + bytes(range(12)))
            + segment(0xDA, b"\x01\x01\0\0\x3f\0") + bytes(scan) + b"\xff\xd9")


def gif(seed, width, height):
    """A GIF89a file: screen descriptor with a global colour table, one image of LZW-coded data in
    sub-blocks, the trailer 3B. Data whose bytes would hold the trailer's 00 3B early is drawn
    again, so that the file ends at its own trailer."""
    rng = random.Random(seed)
    while True:
        table = bytes(rng.randrange(1, 256) for _ in range(3 * 4))
        data = bytes(rng.randrange(1, 256) for _ in range(width * height // 2))
        blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255]
                          for i in range(0, len(data), 255))
        body = (b"GIF89a" + struct.pack("<HH", width, height) + b"\x81\0\0" + table + b"\x2c"
                + struct.pack("<HHHH", 0, 0, width, height) + b"\0\x02" + blocks + b"\0")
        if b"\x00\x3b" not in body:
            return body + b"\x3b"


GIB = 1 << 30
IMAGE_SIZE = 4 * GIB + 512 * 1024 * 1024  # passes 4 GiB


def hidden_files():
    """The files of the image at their 0-based offsets, by kind; some lie past 4 GiB."""
    return {
        "png": [(10_000, png(1, 30, 20)), (1 * GIB + 12_345, png(2, 64, 9)),
                (4 * GIB + 77_777, png(3, 17, 40))],
        "jpg": [(300 * 1024 * 1024 + 1, jpeg(4, 20_000)), (4 * GIB + 5 * 1024 * 1024, jpeg(5, 3000))],
        "gif": [(2 * GIB - 3, gif(6, 40, 30)), (4 * GIB + 300 * 1024 * 1024 + 7, gif(7, 90, 61))],
    }


def make_image(path, files):
    with open(path, "wb") as f:
        f.truncate(IMAGE_SIZE)
        for kind in files.values():
            for at, data in kind:
                f.seek(at)
                f.write(data)


FORMS = {"png": (PNG_HEADER, PNG_FOOTER), "jpg": (JPEG_HEADER, JPEG_FOOTER),
         "gif": (GIF_HEADER, GIF_FOOTER)}


def run(t, args, cwd=None):
    done = subprocess.run([t.vorn] + args, cwd=cwd or t.work, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=600, env=program_env())
    return done.returncode, done.stdout, done.stderr


@script.case
def each_kind_carved_in_one_run(t):
    files = hidden_files()
    make_image(t.path("disk.img"), files)
    os.mkdir(t.path("carve"))
    for kind, (header, footer) in FORMS.items():
        code, out, err = run(t, ["disk.img", f"+carve/{kind}.{kind}", header, footer, "/N50000000",
                                 "/O", "/Q"])
        t.check(code == 0, f"exit {code}: {out[-400:]!r} {err[-400:]!r}", kind)
        for at, data in files[kind]:
            name = f"carve/{kind}_{at + 1}.{kind}"
            t.check(read_bytes(t.path(name)) == data, "not the hidden file byte for byte", name)
        t.check(not os.path.exists(t.path(f"carve/{kind}.{kind}")), "the outfile's own name made",
                kind)
    expected = sorted(f"{kind}_{at + 1}.{kind}" for kind in files for at, _ in files[kind])
    t.check(sorted(os.listdir(t.path("carve"))) == expected,
            f"carve holds {sorted(os.listdir(t.path('carve')))}")


@script.case
def listing_gives_positions_and_lengths(t):
    files = hidden_files()
    make_image(t.path("disk.img"), files)
    for kind, (header, footer) in FORMS.items():
        code, out, err = run(t, ["disk.img", header, footer, "/L", "/Q"])
        want = "".join(f"{at + 1} {len(data)}\n" for at, data in files[kind]).encode()
        t.check(code == 0 and out == want and err == b"", f"exit {code}, {out!r}, {err!r}", kind)
    # /R lists from the end; the footers are still found forwards.
    code, out, _ = run(t, ["disk.img", PNG_HEADER, PNG_FOOTER, "/L", "/Q", "/R"])
    want = "".join(f"{at + 1} {len(data)}\n" for at, data in reversed(files["png"])).encode()
    t.check(out == want, f"backwards {out!r}")
    # A footer beyond /N leaves the position alone.
    first = len(files["png"][0][1])
    code, out, _ = run(t, ["disk.img", PNG_HEADER, PNG_FOOTER, "/L", f"/N{first - 1}"])
    t.check(out == b"10001\n", f"/N one short: {out!r}")


def attach_loop(image, writable=False):
    """The loop device attached to image (read only unless writable), or the reason it cannot
    be."""
    if os.geteuid() != 0:
        return None, "attaching a loop device needs root"
    if not os.path.exists("/dev/loop-control"):
        return None, "no /dev/loop-control"
    if shutil.which("losetup") is None:
        return None, "no losetup"
    done = subprocess.run(["losetup", "--find", "--show"] + ([] if writable else ["--read-only"])
                          + [image],
                          capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        return None, f"losetup: {done.stderr.strip()}"
    return done.stdout.strip(), None


@script.case
def loop_device_searched_and_carved(t):
    pieces = [(4096 * 3 + 5, png(8, 12, 12)), (5 * 1024 * 1024 + 1, png(9, 33, 7))]
    image = t.path("loop.img")
    with open(image, "wb") as f:
        f.truncate(8 * 1024 * 1024)
        for at, data in pieces:
            f.seek(at)
            f.write(data)
    device, reason = attach_loop(image)
    if device is None:
        print(f"skip {t.name}: {reason}")
        return SKIPPED
    try:
        code, out, err = run(t, [device, PNG_HEADER, PNG_FOOTER, "/L", "/Q"])
        want = "".join(f"{at + 1} {len(data)}\n" for at, data in pieces).encode()
        t.check(code == 0 and out == want, f"listing: exit {code}, {out!r}, {err!r}")
        # A name with blanks reaches the device as any name does.
        os.symlink(device, t.path("my loop device"))
        code, out, err = run(t, ["my loop device", PNG_HEADER, PNG_FOOTER, "/L", "/Q"])
        t.check(code == 0 and out == want, f"name with blanks: exit {code}, {out!r}, {err!r}")
        os.mkdir(t.path("carve"))
        code, out, err = run(t, [device, "+carve/dev.png", PNG_HEADER, PNG_FOOTER, "/O", "/Q"])
        t.check(code == 0, f"carving: exit {code}, {out[-300:]!r}")
        for at, data in pieces:
            t.check(read_bytes(t.path(f"carve/dev_{at + 1}.png")) == data, "not the file", at)
        # The device's own size bounds the range; a whole copy from it to its end.
        code, out, _ = run(t, [device, "+tail.bin", PNG_HEADER, "/S5.242.881"])
        t.check(code == 0 and read_bytes(t.path("tail.bin")) == read_bytes(image)[5 * 1024 * 1024 + 1:],
                f"copy to the end: exit {code}")
        # Never an outfile, with or without /A, nor an infile; the device is left as it was.
        before = read_bytes(image)
        t.write("data.bin", b"..PNG..")
        for extra in ([], ["/A"]):
            code, out, _ = run(t, ["data.bin", "+" + device, '-"PNG"'] + extra)
            t.check(code == 1, f"outfile {extra}: exit {code}, {out[-300:]!r}")
        code, out, _ = run(t, ["data.bin", "+out.bin", "-" + device])
        t.check(code == 1 and b"deve occupare tra 1 e 255 bytes" in out, f"infile: {out!r}")
        t.check(read_bytes(image) == before, "the device was written")
    finally:
        subprocess.run(["losetup", "--detach", device], timeout=60)


@script.case
def listing_never_written_onto_the_searched_device(t):
    """Standard output on the searched device through another node of it: the device is the same
    device whichever node names it, and nothing is written to it."""
    image = t.path("rw.img")
    data = b"\x01" * 1000 + b"HDR" + b"\x02" * (1024 * 1024 - 1003)
    t.write("rw.img", data)
    device, reason = attach_loop(image, writable=True)
    if device is None:
        print(f"skip {t.name}: {reason}")
        return SKIPPED
    node = t.path("other node")
    try:
        info = os.stat(device)
        os.mknod(node, 0o600 | stat.S_IFBLK, info.st_rdev)
        for searched, written in ((device, node), (node, device)):
            fd = os.open(written, os.O_RDWR)
            try:
                done = subprocess.run([t.vorn, searched, '-"HDR"', "/L", "/Q"], cwd=t.work,
                                      stdin=subprocess.DEVNULL, stdout=fd, stderr=subprocess.PIPE,
                                      env=program_env(), timeout=600)
            finally:
                os.close(fd)
            t.check(done.returncode == 1 and b"devono essere diversi" in done.stderr,
                    f"{searched} onto {written}: exit {done.returncode}, {done.stderr!r}")
        t.check(read_bytes(image) == data, "the device was written")
    finally:
        subprocess.run(["losetup", "--detach", device], timeout=60)


@script.case
def vorn_sh_through_two_links(t):
    # A clone of its own whose program is up to date, so that nothing is built: a stand-in that
    # says where it stands and what it was given.
    clone = t.path("clone")
    os.makedirs(os.path.join(clone, "src"))
    os.makedirs(os.path.join(clone, "build", "release", "src", "front"))
    shutil.copy(VORN_SH, os.path.join(clone, "vorn.sh"))
    with open(os.path.join(clone, "CMakeLists.txt"), "w") as f:
        f.write("# stand-in\n")
    program = os.path.join(clone, "build", "release", "src", "front", "vorn")
    with open(program, "w") as f:
        f.write('#!/bin/sh\necho "ran $0 with $*"\n')
    os.chmod(program, stat.S_IRWXU)
    old = os.stat(program).st_mtime - 100
    for path in (os.path.join(clone, "src"), os.path.join(clone, "CMakeLists.txt")):
        os.utime(path, (old, old))
    # ~/bin/vorn -> ../links/vorn (relative), links/vorn -> the clone's vorn.sh (absolute).
    os.makedirs(t.path("home/bin"))
    os.makedirs(t.path("home/links"))
    os.symlink(os.path.join(clone, "vorn.sh"), t.path("home/links/vorn"))
    os.symlink("../links/vorn", t.path("home/bin/vorn"))
    elsewhere = t.path("elsewhere")
    os.mkdir(elsewhere)
    env = dict(os.environ, PATH=t.path("home/bin") + os.pathsep + os.environ.get("PATH", ""))
    done = subprocess.run(["vorn", "DATA.BIN", "/L"], cwd=elsewhere, capture_output=True, text=True,
                          env=env, timeout=60)
    t.check(done.returncode == 0 and done.stdout == f"ran {program} with DATA.BIN /L\n",
            f"exit {done.returncode}, {done.stdout!r}, {done.stderr!r}")


if __name__ == "__main__":
    exit_with(script)
