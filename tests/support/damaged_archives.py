"""Damaged archives for the recovery tests and bench.

make(dir, kinds) writes the source files under dir/src, a sound archive of
each kind, and each damage of it as dir/<kind>-<damage>.zip with
dir/<kind>-<damage>.expect: the entries whose header, data and descriptor lie
wholly in what is left, one name a line, then a line "lost N".
"""
import io, os, random, shutil, struct, subprocess, sys, zipfile

PASSWORD = 'recover-me'
DAMAGES = ['cut30', 'cut60', 'cut90', 'cut99', 'no-end', 'cd-zeroed']


def sources(root, count=12, sizes=(0, 7, 900, 20000, 70000), seed=19):
    rnd = random.Random(seed)
    words = [''.join(rnd.choice('abcdefghij') for _ in range(rnd.randint(2, 9))) for _ in range(300)]
    names = []
    for i in range(count):
        name = f'dir{i % 3}/file{i:02}.txt' if i % 4 else f'file{i:02}.txt'
        size = sizes[i % len(sizes)]
        text = ' '.join(rnd.choice(words) for _ in range(size // 5 + 1))[:size]
        if i % 5 == 3:  # incompressible
            text = bytes(rnd.getrandbits(8) for _ in range(size)).hex()[:size]
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, 'w').write(text)
        names.append(name)
    return names


def streamed(path, root, names, zip64=False):
    # Python's zipfile writing to a pipe: sizes in data descriptors.
    script = ('import sys, zipfile, os\n'
              'z = zipfile.ZipFile(sys.stdout.buffer, "w", zipfile.ZIP_DEFLATED)\n'
              'for n in sys.argv[2:]:\n'
              '    with z.open(n, "w", force_zip64=sys.argv[1] == "1") as w: w.write(open(n, "rb").read())\n'
              'z.close()\n')
    with open(path, 'wb') as out:
        proc = subprocess.Popen([sys.executable, '-c', script, '1' if zip64 else '0'] + names, cwd=root,
                                stdout=subprocess.PIPE)
        shutil.copyfileobj(proc.stdout, out)
        assert proc.wait() == 0


def zip64(path, root, names):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for n in names:
            with z.open(n, 'w', force_zip64=True) as w:
                w.write(open(os.path.join(root, n), 'rb').read())


def info_zip(path, root, names, *options):
    subprocess.run(['zip', '-q', '-X', *options, os.path.abspath(path), *names], cwd=root, check=True)


STUB = 6000  # bytes of the self-extractor's stand-in program


def sfx(path, root, names):
    info_zip(path + '.part', root, names)
    rnd = random.Random(7)
    stub = bytes(rnd.getrandbits(8) for _ in range(STUB)).replace(b'PK', b'pk')
    open(path, 'wb').write(stub + open(path + '.part', 'rb').read())
    os.remove(path + '.part')
    subprocess.run(['zip', '-q', '-A', path], check=True)


def seven_zip(path, root, names):
    subprocess.run(['7zz', 'a', '-tzip', '-bd', '-bso0', os.path.abspath(path), *names], cwd=root, check=True)


def jar(path, root, names):
    subprocess.run(['jar', 'cfM', os.path.abspath(path), *names], cwd=root, check=True)


KINDS = {
    'normal': lambda p, r, n: info_zip(p, r, n),
    'streamed': streamed,
    'zip64': zip64,
    'stored': lambda p, r, n: info_zip(p, r, n, '-0'),
    'encrypted': lambda p, r, n: info_zip(p, r, n, '-P', PASSWORD),
    'sfx': sfx,
    '7zz': seven_zip,
    'streamed-zip64': lambda p, r, n: streamed(p, r, n, zip64=True),
    'jar': jar,
}


def entry_spans(data):
    """(name, start, end) of every entry, from the sound archive's central directory."""
    spans = []
    z = zipfile.ZipFile(io.BytesIO(data))
    for info in z.infolist():
        at = info.header_offset
        name_size, extra_size = struct.unpack('<HH', data[at + 26:at + 30])
        end = at + 30 + name_size + extra_size + info.compress_size
        if info.flag_bits & 8:
            zip64 = any(struct.unpack('<H', data[at + 30 + name_size + k:at + 32 + name_size + k])[0] == 1
                        for k in range(0, extra_size, 4)) if extra_size else False
            sig = data[end:end + 4] == b'PK\x07\x08'
            end += (4 if sig else 0) + (20 if zip64 else 12)
        spans.append((info.filename, at, end))
    return spans


def damage(data, kind):
    infos = zipfile.ZipFile(io.BytesIO(data)).infolist()
    end = data.rfind(b'PK\x05\x06')
    if kind.startswith('cut'):
        return data[:len(data) * int(kind[3:]) // 100]
    if kind == 'no-end':
        return data[:end]
    if kind == 'cd-zeroed':
        start = data.find(b'PK\x01\x02', max(i.header_offset for i in infos))
        zip64_end = data.rfind(b'PK\x06\x06')
        stop = zip64_end if zip64_end > start else end
        return data[:start] + bytes(stop - start) + data[stop:]
    raise ValueError(kind)


def make(out, kinds, **source_shape):
    root = os.path.join(out, 'src')
    os.makedirs(root, exist_ok=True)
    names = sources(root, **source_shape)
    made = []
    for kind in kinds:
        sound = os.path.join(out, kind + '.zip')
        try:
            KINDS[kind](sound, root, names)
        except (OSError, subprocess.CalledProcessError):
            continue  # the tool is missing
        data = open(sound, 'rb').read()
        spans = entry_spans(data)
        for d in DAMAGES:
            damaged = damage(data, d)
            case = f'{kind}-{d}'
            open(os.path.join(out, case + '.zip'), 'wb').write(damaged)
            cut = len(damaged)
            whole = [n for n, s, e in spans if e <= cut and not n.endswith('/')]
            lost = 1 if any(s + 4 <= cut < e for n, s, e in spans) else 0
            with open(os.path.join(out, case + '.expect'), 'w') as f:
                f.write(''.join(n + '\n' for n in whole) + f'lost {lost}\n')
            made.append(case)
    return made


if __name__ == '__main__':
    print('\n'.join(make(sys.argv[1], sys.argv[2:] or list(KINDS))))
