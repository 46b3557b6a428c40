#!/usr/bin/env python3
"""Writes the PPMd fuzz target's seeds into corpus/ppmd/: streams that 7-Zip
writes (7zz) at several orders, with a model of 1 MB filled until it restarts
or is cut back, and damaged copies of them. Each seed is the declared plain
size (4 bytes, little-endian) followed by the entry's method-98 data."""

import os
import random
import shutil
import struct
import subprocess
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def text(rng, size):
    words = [''.join(rng.choice('etaoinshrdlucmfwypvbgkqjxz') for _ in range(rng.randint(1, 9)))
             for _ in range(800)]
    out = []
    while sum(map(len, out)) < size:
        out.append(' '.join(rng.choice(words[:rng.randint(20, 800)]) for _ in range(12)) + '.\n')
    return ''.join(out).encode()[:size]


def mixed(rng, size):
    out = bytearray()
    while len(out) < size:
        kind = rng.randrange(4)
        if kind == 0:
            out += text(rng, 6000)
        elif kind == 1:
            base = rng.randrange(1 << 20)
            for _ in range(500):
                base += rng.randrange(64)
                out += struct.pack('<IBB', base, rng.randrange(4), 0)
        elif kind == 2:
            out += rng.randbytes(2000)
        else:
            out += bytes([rng.randrange(3)]) * rng.randrange(500, 5000)
    return bytes(out[:size])


def ppmd(work, data, options):
    """The seed for `data` compressed by 7zz with `options`."""
    source = os.path.join(work, 'source')
    archive = os.path.join(work, 'out.zip')
    with open(source, 'wb') as f:
        f.write(data)
    if os.path.exists(archive):
        os.remove(archive)
    subprocess.run(['7zz', 'a', '-tzip'] + options.split() + [archive, source],
                   check=True, stdout=subprocess.DEVNULL)
    with zipfile.ZipFile(archive) as z:
        info = z.infolist()[0]
    assert info.compress_type == 98, options
    with open(archive, 'rb') as f:
        raw = f.read()
    name_len, extra_len = struct.unpack_from('<HH', raw, info.header_offset + 26)
    start = info.header_offset + 30 + name_len + extra_len
    return struct.pack('<I', info.file_size) + raw[start:start + info.compress_size]


def seeds(work):
    rng = random.Random(98)
    small = text(rng, 3000)
    runs = b'a' * 3000 + b'ab' * 1000 + bytes(range(256)) * 4 + b'\0' * 5000
    full = mixed(rng, 80000)
    out = {
        'text-order4': ppmd(work, small, '-mx=1 -mm=PPMd'),
        'text-order8': ppmd(work, small, '-mx=5 -mm=PPMd'),
        'text-order12-cutoff': ppmd(work, small, '-mx=9 -mm=PPMd'),
        'text-order2': ppmd(work, small, '-m0=PPMd:o=2:mem=1m'),
        'runs-order8': ppmd(work, runs, '-mx=5 -mm=PPMd'),
        # 80 kB of this fills a model of 1 MB at order 16.
        'full-order16-restart': ppmd(work, full, '-m0=PPMd:o=16:mem=1m'),
        'full-order16-cutoff': ppmd(work, full, '-mx=9 -m0=PPMd:o=16:mem=1m'),
    }
    good = out['text-order8']
    size, header, stream = good[:4], good[4:6], good[6:]
    out['damaged-truncated'] = good[:len(good) // 2]
    out['damaged-flipped'] = good[:40] + bytes([good[40] ^ 0x10]) + good[41:]
    out['damaged-size-past-end-mark'] = struct.pack('<I', len(small) + 1) + header + stream
    out['damaged-order1'] = size + b'\x70\x00' + stream
    out['damaged-restore2'] = size + b'\x77\x20' + stream
    out['damaged-memory-256mb'] = size + b'\xf7\x0f' + stream
    out['damaged-code-all-ones'] = size + header + b'\xff' * 4 + stream[4:]
    out['damaged-header-only'] = size + header
    return out


def main():
    work = tempfile.mkdtemp(prefix='tarvo-ppmd-seeds-')
    try:
        made = seeds(work)
    finally:
        shutil.rmtree(work)
    folder = os.path.join(HERE, 'corpus', 'ppmd')
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in made.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
