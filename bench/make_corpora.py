#!/usr/bin/env python3
"""Writes the benchmark corpora into a directory, the same bytes on every run.

Everything comes from one seeded generator, so two runs on any machine give
identical files; nothing is read from the system.

  make_corpora.py DIR [--quick] [--only NAME,...]

Corpora (full size; --quick shrinks each):
  list.zip     1,000,000 empty entries in 1,000 directories, stored
  many/        100,000 text-like files of 100 B to 8 KiB in 100 directories
  create20k/   20,000 text-like files of 100 B to 8 KiB, flat
  alternate/   20,000 tiny text files dealt round-robin over 17 directories
               (d0/f0, d1/f1, ...); alternate.names lists them in that order,
               the order the archive is made in
  mixed/       about 500 MB, flat: text, binary-like records and noise
  big/big.bin  one 1 GiB file: a mixture of text, records, noise and runs
"""

import argparse
import itertools
import os
import random
import struct
import sys
import zipfile

SEED = 20240613
MIB = 1 << 20

FULL = {"list": 1_000_000, "many": 100_000, "create20k": 20_000, "alternate": 20_000,
        "mixed": 500 * MIB, "big": 1024 * MIB}
QUICK = {"list": 100_000, "many": 5_000, "create20k": 2_000, "alternate": 2_000,
         "mixed": 40 * MIB, "big": 64 * MIB}
ALTERNATE_DIRS = 17


class Pools:
    """Large buffers that files are cut from: cheap to slice, costly to make."""

    def __init__(self, rng):
        syllables = ["ka", "to", "ri", "men", "sa", "lo", "ve", "an", "pel", "dor",
                     "is", "ut", "qua", "ne", "th", "er", "ing", "ed", "ou", "st"]
        words = ["".join(rng.choice(syllables) for _ in range(rng.randint(1, 4)))
                 for _ in range(5000)]
        # Zipf-like: few words are common, as in real text.
        cumulative = list(itertools.accumulate(1.0 / (k + 1) for k in range(len(words))))
        lines = []
        size = 0
        while size < 8 * MIB:
            line = " ".join(rng.choices(words, cum_weights=cumulative, k=rng.randint(3, 14)))
            line = line[0].upper() + line[1:] + ".\n"
            lines.append(line)
            size += len(line)
        self.text = "".join(lines).encode()

        # Records of small integers, offsets and flags: compresses like object files do.
        out = bytearray()
        base = 0
        while len(out) < 4 * MIB:
            base += rng.randint(0, 64)
            out += struct.pack("<IHHBBH", base, rng.randint(0, 300), rng.choice((0, 1, 2, 4, 8)),
                               rng.randint(0, 3), 0, rng.randint(0, 15))
        self.records = bytes(out)

    def cut(self, rng, pool, size):
        start = rng.randrange(0, len(pool) - size) if size < len(pool) else 0
        chunk = pool[start:start + size]
        while len(chunk) < size:
            chunk += pool[:size - len(chunk)]
        return chunk


def write_small_files(rng, pools, directory, count, per_dir):
    os.makedirs(directory, exist_ok=True)
    for k in range(count):
        sub = directory if per_dir is None else os.path.join(directory, "d%03d" % (k // per_dir))
        if per_dir is not None and k % per_dir == 0:
            os.makedirs(sub, exist_ok=True)
        size = rng.randint(100, 8192)
        with open(os.path.join(sub, "f%06d.txt" % k), "wb") as f:
            f.write(pools.cut(rng, pools.text, size))


def write_alternate(rng, pools, directory, count):
    # Each entry goes to another directory than the one before it, so an
    # extractor that keeps only the last directory open misses every time.
    for d in range(ALTERNATE_DIRS):
        os.makedirs(os.path.join(directory, "d%d" % d), exist_ok=True)
    names = []
    for k in range(count):
        name = "d%d/f%d" % (k % ALTERNATE_DIRS, k)
        with open(os.path.join(directory, name), "wb") as f:
            f.write(pools.cut(rng, pools.text, rng.randint(10, 300)))
        names.append("%s/%s\n" % (os.path.basename(directory), name))
    with open(directory + ".names", "w") as f:
        f.writelines(names)


def write_list(path, count):
    # zipfile's stored empty entries are the quickest way to a million entries.
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_STORED) as z:
        for k in range(count):
            info = zipfile.ZipInfo("d%04d/e%07d.txt" % (k // 1000, k), (2021, 3, 4, 5, 6, 8))
            z.writestr(info, b"")
    os.replace(path + ".part", path)


def write_mixed(rng, pools, directory, total):
    os.makedirs(directory, exist_ok=True)
    written = 0
    k = 0
    while written < total:
        kind = rng.choices(("txt", "bin", "jpg"), (0.5, 0.3, 0.2))[0]
        # Sizes spread over four decades, as in a real folder.
        size = min(int(10 ** rng.uniform(3, 6.8)), total - written)
        if kind == "txt":
            data = pools.cut(rng, pools.text, size)
        elif kind == "bin":
            data = pools.cut(rng, pools.records, size)
        else:
            data = rng.randbytes(size)  # already-compressed data does not shrink
        with open(os.path.join(directory, "m%05d.%s" % (k, kind)), "wb") as f:
            f.write(data)
        written += size
        k += 1


def write_big(rng, pools, path, total):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".part", "wb") as f:
        for _ in range(total // MIB):
            kind = rng.choices(("text", "records", "noise", "run"), (0.45, 0.3, 0.15, 0.1))[0]
            if kind == "text":
                f.write(pools.cut(rng, pools.text, MIB))
            elif kind == "records":
                f.write(pools.cut(rng, pools.records, MIB))
            elif kind == "noise":
                f.write(rng.randbytes(MIB))
            else:
                f.write(bytes([rng.randrange(256)]) * MIB)
    os.replace(path + ".part", path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dir")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--only", default="list,many,create20k,alternate,mixed,big")
    args = parser.parse_args()
    sizes = QUICK if args.quick else FULL
    os.makedirs(args.dir, exist_ok=True)
    for name in args.only.split(","):
        # Each corpus has its own generator, so making one never shifts another.
        rng = random.Random("%d-%s" % (SEED, name))
        pools = Pools(rng) if name != "list" else None
        target = os.path.join(args.dir, name)
        print("making %s" % name, file=sys.stderr, flush=True)
        if name == "list":
            write_list(target + ".zip", sizes[name])
        elif name == "many":
            write_small_files(rng, pools, target, sizes[name], per_dir=sizes[name] // 100)
        elif name == "create20k":
            write_small_files(rng, pools, target, sizes[name], per_dir=None)
        elif name == "alternate":
            write_alternate(rng, pools, target, sizes[name])
        elif name == "mixed":
            write_mixed(rng, pools, target, sizes[name])
        elif name == "big":
            write_big(rng, pools, os.path.join(target, "big.bin"), sizes[name])
        else:
            parser.error("no corpus named " + name)


if __name__ == "__main__":
    main()
