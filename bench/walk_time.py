#!/usr/bin/env python3
"""How the recovery walk's time grows with a crafted file.

  bench/walk_time.py [--build BUILD] [--work DIR] [--sizes 1,8,64] [--kinds stored,deflate] [--limit S]

Each file is one entry whose sizes follow its data (flag bit 3) and no
central directory, so opening it walks the local headers. Its data holds a
descriptor-shaped record every 20 bytes whose packed size is its distance
from the data's start, followed by zeros, as a zeroed directory would be:
each one has to be checked and turned down. The real descriptor ends the file.
"stored" data is the records themselves; "deflate" wraps them in stored
deflate blocks, so the decoder runs over them.

Tarvo (bench/tarvo_recover, through the unzip control) opens and extracts
each file under bench/measure; the row gives wall and CPU seconds and the CPU
seconds per MiB, which must stay level from the smallest file to the largest
(goal: the largest at most 2 times the smallest per MiB). A run past --limit
seconds (default 600) is cut and shown as ">S".
"""

import argparse
import os
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

SIG_LOCAL = 0x04034B50
SIG_DESCRIPTOR = 0x08074B50
FLAG_SIZES_AFTER = 0x0008


def fake_records(size):
    """`size` bytes of 20-byte records: a descriptor whose packed size is its
    own offset, then four zero bytes."""
    out = bytearray()
    at = 0
    while at + 20 <= size:
        out += struct.pack("<IIIII", SIG_DESCRIPTOR, 0x12345678, at, at, 0)
        at += 20
    out += b"\0" * (size - at)
    return bytes(out)


def stored_blocks(data):
    """`data` as a deflate stream of stored blocks."""
    out = bytearray()
    step = 65520  # whole records in every block, so none is split by a block's header
    for at in range(0, len(data), step):
        piece = data[at:at + step]
        final = 1 if at + step >= len(data) else 0
        out += bytes([final]) + struct.pack("<HH", len(piece), len(piece) ^ 0xFFFF) + piece
    return bytes(out)


def crafted(path, mib, kind):
    plain = fake_records((mib << 20) - 64)
    if kind == "stored":
        method, packed = 0, plain
    else:
        # The descriptors must name their distance within the packed data.
        method = 8
        packed = bytearray(stored_blocks(plain))
        at = 0
        while True:
            at = packed.find(struct.pack("<I", SIG_DESCRIPTOR), at)
            if at < 0 or at + 16 > len(packed):
                break
            struct.pack_into("<II", packed, at + 8, at, at)
            at += 4
        packed = bytes(packed)
        plain = zlib.decompress(packed, -15)
    name = b"crafted.bin"
    header = struct.pack("<IHHHHHIIIHH", SIG_LOCAL, 20, FLAG_SIZES_AFTER, method, 0, 0x21, 0, 0, 0, len(name), 0)
    descriptor = struct.pack("<IIII", SIG_DESCRIPTOR, zlib.crc32(plain), len(packed), len(plain))
    with open(path, "wb") as f:
        f.write(header + name + packed + descriptor)


def run(build, archive, out, limit):
    measure = os.path.join(build, "bench", "measure")
    tarvo = os.path.join(build, "bench", "tarvo_recover")
    stats = archive + ".measure"
    try:
        done = subprocess.run(["timeout", str(limit), measure, stats, tarvo, archive, out],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    except FileNotFoundError as error:
        sys.exit("%s: build the measure and tarvo_recover targets first" % error)
    if done.returncode == 124:
        return None
    wall, _, cpu = open(stats).read().split()
    return float(wall), float(cpu), done.stdout.strip() or done.stderr.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build-test"))
    parser.add_argument("--work", default=None)
    parser.add_argument("--sizes", default="1,8,64")
    parser.add_argument("--kinds", default="stored,deflate")
    parser.add_argument("--limit", type=int, default=600)
    args = parser.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="tarvo-walk-")
    os.makedirs(work, exist_ok=True)
    sizes = [int(s) for s in args.sizes.split(",")]
    met = True
    print("%-8s %5s %9s %9s %11s  %s" % ("kind", "MiB", "wall s", "cpu s", "cpu s/MiB", "result"))
    for kind in args.kinds.split(","):
        per_mib = []
        for mib in sizes:
            archive = os.path.join(work, "%s-%d.zip" % (kind, mib))
            if not os.path.exists(archive):
                crafted(archive, mib, kind)
            got = run(args.build, archive, os.path.join(work, "out"), args.limit)
            if got is None:
                print("%-8s %5d %9s %9s %11s  cut" % (kind, mib, ">%d" % args.limit, "", ""))
                per_mib.append(float("inf"))
                continue
            wall, cpu, said = got
            per_mib.append(cpu / mib)
            print("%-8s %5d %9.2f %9.2f %11.4f  %s" % (kind, mib, wall, cpu, cpu / mib, said), flush=True)
        # Tiny files are all start-up; the rule is for the largest against the smallest.
        if per_mib[-1] > 2 * max(per_mib[0], 0.01):
            met = False
    print("goal met" if met else "goal missed: the time grows faster than the file")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
