#!/usr/bin/env python3
"""Real archives found on this machine, extracted by Tarvo and by 7-Zip.

  bench/real_corpus.py [--build BUILD] [--list FILE] [ROOT...]

Finds the ZIP-shaped files under 20 MB below each ROOT (default /): those
named .zip, .jar, .whl, .apk, .epub, .docx, .xlsx, .odt, .nupkg, .xpi, and
any other that starts with a ZIP record (.egg, .sym...); or takes them from
FILE, one path a line; extracts each with Tarvo (bench/tarvo_recover,
through the unzip control) and `7zz x` into temporary directories; and
prints those whose extracted files differ, in name or bytes, with the first
reason each tool gave. Ends with "N archives, M the same, K differ".
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
KINDS = ('.zip', '.jar', '.whl', '.apk', '.epub', '.docx', '.xlsx', '.odt', '.nupkg', '.xpi')
SKIP = ('/proc', '/sys', '/dev', '/run', '/tmp', '/work')


def find(roots):
    for root in roots:
        for top, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if os.path.join(top, d) not in SKIP]
            for name in files:
                path = os.path.join(top, name)
                try:
                    if os.path.islink(path) or not os.path.isfile(path) or not 22 <= os.path.getsize(path) < 20 << 20:
                        continue
                    if name.lower().endswith(KINDS):
                        yield path
                        continue
                    with open(path, 'rb') as f:
                        if f.read(4) in (b'PK\x03\x04', b'PK\x05\x06', b'PK\x07\x08'):
                            yield path
                except OSError:
                    pass


def files_below(top):
    found = {}
    for base, _, names in os.walk(top):
        for name in names:
            path = os.path.join(base, name)
            if os.path.islink(path):
                found[os.path.relpath(path, top)] = b'-> ' + os.readlink(path).encode('utf-8', 'surrogateescape')
            elif os.path.isfile(path):
                with open(path, 'rb') as f:
                    found[os.path.relpath(path, top)] = f.read()
    return found


def first_line(text):
    lines = [l for l in text.decode('utf-8', 'replace').splitlines() if l.strip()]
    return lines[0][:160] if lines else ''


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default=os.path.join(HERE, '..', 'build'))
    parser.add_argument('--list')
    parser.add_argument('roots', nargs='*', default=['/'])
    args = parser.parse_args()
    tarvo = os.path.join(args.build, 'bench', 'tarvo_recover')
    archives = open(args.list).read().split('\n') if args.list else sorted(find(args.roots))
    archives = [a for a in archives if a]
    same = 0
    differ = []
    for archive in archives:
        with tempfile.TemporaryDirectory() as work:
            ours, theirs = os.path.join(work, 'tarvo'), os.path.join(work, '7zz')
            os.mkdir(theirs)
            t = subprocess.run([tarvo, archive, ours], capture_output=True, timeout=600)
            s = subprocess.run(['7zz', 'x', '-y', '-bd', '-p-', '-o' + theirs, archive], capture_output=True,
                               timeout=600)
            a, b = files_below(ours), files_below(theirs)
            if a == b:
                same += 1
                continue
            only_ours = sorted(set(a) - set(b))
            only_theirs = sorted(set(b) - set(a))
            changed = sorted(n for n in set(a) & set(b) if a[n] != b[n])
            why = 'tarvo: ' + (first_line(t.stderr) or 'exit %d' % t.returncode)
            seven = [l for l in s.stdout.decode('utf-8', 'replace').splitlines() + s.stderr.decode('utf-8', 'replace').splitlines()
                     if 'ERROR' in l or 'Error' in l or 'WARNING' in l]
            why += ' | 7zz: ' + (seven[0][:160] if seven else 'exit %d' % s.returncode)
            differ.append(archive)
            print('%s\n  only tarvo %d %s\n  only 7zz %d %s\n  bytes differ %d %s\n  %s' % (
                archive, len(only_ours), only_ours[:3], len(only_theirs), only_theirs[:3], len(changed),
                changed[:3], why), flush=True)
    print('%d archives, %d the same, %d differ' % (len(archives), same, len(differ)))


if __name__ == '__main__':
    sys.exit(main())
