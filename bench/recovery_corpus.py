#!/usr/bin/env python3
"""Damaged-archive recovery: how many files each tool gets back with the right bytes.

  bench/recovery_corpus.py [--build BUILD] [--work DIR] [--speed-gb N]

Builds the corpus (six damages: cut at 30/60/90/99%, end record cut off,
central directory zeroed; on archives made by Info-ZIP zip (normal, stored
only, encrypted, self-extracting), Python (streamed to a pipe, ZIP64, both),
7-Zip and jar), extracts every case with Tarvo (bench/tarvo_recover, through
the unzip control), `7zz x`, `bsdtar -x` and `unzip`, and counts the files
that come out with the source's bytes and those that come out wrong. Prints
"goal met" when on every case Tarvo recovers at least as many as the best of
the others, and none wrong.

With --speed-gb N (default 1; 0 skips it): a N GB archive of deflated files,
cut inside its central directory, recovered and extracted by Tarvo, against
the same entries extracted from the sound archive; time and peak memory
through bench/measure. Goals: at most 1.2 times, under 200 MB.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'support'))
import damaged_archives  # noqa: E402

KINDS = ['normal', 'streamed', 'zip64', 'stored', 'encrypted', 'sfx', '7zz', 'jar', 'streamed-zip64']
PASSWORD = damaged_archives.PASSWORD


def tools(build):
    return {
        'tarvo': lambda a, o: [os.path.join(build, 'bench', 'tarvo_recover'), a, o, PASSWORD],
        '7zz': lambda a, o: ['7zz', 'x', '-y', '-bd', '-bso0', '-bse0', '-p' + PASSWORD, '-o' + o, a],
        'bsdtar': lambda a, o: ['bsdtar', '-x', '--passphrase', PASSWORD, '-C', o, '-f', a],
        'unzip': lambda a, o: ['unzip', '-o', '-qq', '-P', PASSWORD, '-d', o, a],
    }


def same_bytes(a, b):
    with open(a, 'rb') as f, open(b, 'rb') as g:
        while True:
            x, y = f.read(1 << 20), g.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def score(out, src):
    right = wrong = 0
    for root, _, files in os.walk(out):
        for f in files:
            path = os.path.join(root, f)
            original = os.path.join(src, os.path.relpath(path, out))
            # By content: filecmp's cache would trust a size and date seen before.
            if os.path.isfile(original) and same_bytes(path, original):
                right += 1
            else:
                wrong += 1
    return right, wrong


def corpus_row(build, work):
    cases = damaged_archives.make(work, KINDS)
    src = os.path.join(work, 'src')
    runners = tools(build)
    names = list(runners)
    print('%-28s' % 'case' + ''.join('%12s' % n for n in names) + '   (right/wrong)')
    met = True
    totals = {n: [0, 0] for n in names}
    for case in cases:
        archive = os.path.join(work, case + '.zip')
        row = {}
        for name, argv in runners.items():
            out = os.path.join(work, 'out', name)
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            subprocess.run(argv(archive, out), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300)
            row[name] = score(out, src)
            totals[name][0] += row[name][0]
            totals[name][1] += row[name][1]
        best = max(row[n][0] for n in names if n != 'tarvo')
        ok = row['tarvo'][0] >= best and row['tarvo'][1] == 0
        met = met and ok
        print('%-28s' % case + ''.join('%12s' % ('%d/%d' % row[n]) for n in names) + ('' if ok else '   <- short'))
    print('%-28s' % 'total' + ''.join('%12s' % ('%d/%d' % tuple(totals[n])) for n in names))
    print('goal met' if met else 'goal NOT met')
    return met


def measure(build, figures, argv):
    subprocess.run([os.path.join(build, 'bench', 'measure'), figures] + argv, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    seconds, peak_kib, _ = open(figures).read().split()
    return float(seconds), int(peak_kib) / 1024


def speed(build, work, gigabytes):
    src = os.path.join(work, 'big-src')
    os.makedirs(src, exist_ok=True)
    rnd = random.Random(1)
    words = [bytes(rnd.choice(b'abcdefghijklmnop') for _ in range(rnd.randint(3, 9))) for _ in range(5000)]
    piece = 8 << 20
    for i in range(int(gigabytes * 1024 * 1024 * 1024 / piece)):
        path = os.path.join(src, 'part%04d.bin' % i)
        if os.path.exists(path) and os.path.getsize(path) == piece:
            continue  # made by an earlier run with --work
        with open(path, 'wb') as f:
            # Half text, half noise: deflate has work to do, the archive stays near the size asked.
            f.write(b' '.join(rnd.choice(words) for _ in range(piece // 12))[:piece // 2])
            f.write(rnd.randbytes(piece // 2))
    sound = os.path.join(work, 'big.zip')
    if os.path.exists(sound):
        os.remove(sound)
    subprocess.run(['zip', '-q', '-1', '-r', '-j', sound, src], check=True)
    data_end = None
    with open(sound, 'rb') as f:
        f.seek(0, 2)
        size = f.tell()
        f.seek(max(0, size - (1 << 20)))
        tail = f.read()
        data_end = size - len(tail) + tail.find(b'PK\x01\x02')
    cut = os.path.join(work, 'big-cut.zip')
    with open(sound, 'rb') as f, open(cut, 'wb') as g:
        shutil.copyfileobj(f, g)
        g.truncate(data_end + (size - data_end) // 2)
    tarvo = os.path.join(build, 'bench', 'tarvo_recover')
    figures = os.path.join(work, 'figures')
    results = {}
    for label, archive in (('sound', sound), ('cut', cut)):
        best = None
        for _ in range(3):
            out = os.path.join(work, 'big-out')
            shutil.rmtree(out, ignore_errors=True)
            seconds, peak = measure(build, figures, [tarvo, archive, out])
            best = (seconds, peak) if best is None or seconds < best[0] else best
        results[label] = best
        right, wrong = score(os.path.join(work, 'big-out'), src)
        print('%-6s %.2f GB archive: %.2f s, peak %.0f MB, %d files right, %d wrong' %
              (label, os.path.getsize(archive) / 2**30, best[0], best[1], right, wrong))
    ratio = results['cut'][0] / results['sound'][0]
    print('recovered/sound time: %.2fx (goal <= 1.2x); peak %.0f MB (goal < 200 MB)' % (ratio, results['cut'][1]))
    return ratio <= 1.2 and results['cut'][1] < 200


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default=os.path.join(HERE, '..', 'build'))
    parser.add_argument('--work')
    parser.add_argument('--speed-gb', type=float, default=1)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    subprocess.run(['cmake', '--build', build, '--target', 'tarvo_recover', 'measure'], check=True,
                   stdout=subprocess.DEVNULL)
    work = args.work or tempfile.mkdtemp(prefix='tarvo-recovery-')
    try:
        met = corpus_row(build, os.path.join(work, 'corpus'))
        if args.speed_gb > 0:
            met = speed(build, os.path.join(work, 'speed'), args.speed_gb) and met
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    return 0 if met else 1


if __name__ == '__main__':
    sys.exit(main())
