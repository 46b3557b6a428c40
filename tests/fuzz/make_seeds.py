#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into corpus/<target>/: sound archives
as python's zipfile, Info-ZIP zip and 7-Zip make them (every compression
method and encryption the engine reads), and every unsafe and damaged shape
the engine must refuse. Run from anywhere; the output is deterministic but
for what Info-ZIP and 7-Zip write (7-Zip's salts and encryption headers are
random). The decoders target's seeds need the test encoders of Shrink and
Implode, so a small tool writes them: give the build directory
(make_seeds.py BUILD) and it is built there and run
(tests/fuzz/make_decoder_seeds.cpp)."""

import io
import lzma
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
STAMP = (2021, 6, 5, 4, 3, 2)


# Raw records, for shapes no tool writes.
def local(name, data, method=0, flags=0, crc=None, csize=None, usize=None, extra=b''):
    crc = zlib.crc32(data) if crc is None else crc
    return struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, flags, method, 0x6000, 0x52c5, crc,
                       len(data) if csize is None else csize, len(data) if usize is None else usize,
                       len(name), len(extra)) + name + extra + data


def central(name, offset, data, method=0, flags=0, crc=None, csize=None, usize=None, extra=b'',
            made_by=0x0314, attrs=0o100644 << 16, disk=0):
    crc = zlib.crc32(data) if crc is None else crc
    return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, made_by, 20, flags, method, 0x6000, 0x52c5, crc,
                       len(data) if csize is None else csize, len(data) if usize is None else usize,
                       len(name), len(extra), 0, disk, 0, attrs, offset) + name + extra


def end(count, cd_size, cd_offset, total=None, comment=b''):
    return struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count if total is None else total,
                       cd_size, cd_offset, len(comment)) + comment


def raw(items, local_items=None, **end_fields):
    """items: (name, data, central-only fields); local_items overrides the local records."""
    out, cd = b'', b''
    for k, (name, data, fields) in enumerate(items):
        cd += central(name, len(out), data, **fields)
        if local_items:
            out += local_items[k]
        else:
            lf = {key: v for key, v in fields.items() if key in ('method', 'flags', 'crc', 'csize', 'usize')}
            out += local(name, data, **lf)
    count = end_fields.pop('count', len(items))
    return out + cd + end(count, end_fields.pop('cd_size', len(cd)), end_fields.pop('cd_offset', len(out)),
                          **end_fields)


def repeat_records(archive, picks):
    """The archive with its central records in the order `picks` gives, some of them repeated."""
    e = archive.rfind(b'PK\x05\x06')
    count, size, offset = struct.unpack('<HII', archive[e + 10:e + 20])
    records, p = [], offset
    for _ in range(count):
        n, x, c = struct.unpack('<HHH', archive[p + 28:p + 34])
        records.append(archive[p:p + 46 + n + x + c])
        p += len(records[-1])
    cd = b''.join(records[k] for k in picks)
    return archive[:offset] + cd + archive[e:e + 8] + struct.pack('<HHII', len(picks), len(picks), len(cd), offset) + \
        archive[e + 20:]


def with_zipfile(entries, compression=zipfile.ZIP_DEFLATED, **kwargs):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w', compression, **kwargs) as archive:
        for entry in entries:
            name, data = entry[0], entry[1]
            info = zipfile.ZipInfo(name, STAMP)
            info.compress_type = compression
            if len(entry) > 2:
                info.external_attr = entry[2] << 16
                info.create_system = 3
            archive.writestr(info, data)
    return buffer.getvalue()


def deflated(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def info_zip_archives(work):
    """Archives made by Info-ZIP zip, the tool people use."""
    src = os.path.join(work, 'src')
    os.makedirs(os.path.join(src, 'sub', 'deep'))
    files = {'a.txt': b'hello\n', 'sub/b.txt': b'b' * 300 + b'\n', 'sub/deep/c.bin': bytes(range(256)),
             'empty.txt': b''}
    for name, data in files.items():
        with open(os.path.join(src, name), 'wb') as f:
            f.write(data)
    for root, dirs, names in os.walk(src):
        for n in dirs + names:
            os.utime(os.path.join(root, n), (1622865782, 1622865782))
    made = {}

    def run(*args):
        subprocess.run(args, cwd=src, check=True, stdout=subprocess.DEVNULL)

    run('zip', '-q', '-r', '-X', os.path.join(work, 'tree.zip'), '.')
    run('zip', '-q', '-r', os.path.join(work, 'tree-extra.zip'), 'sub')  # with extended timestamps
    run('zip', '-q', '-0', '-X', os.path.join(work, 'stored.zip'), 'a.txt', 'sub/b.txt')
    for name in ('tree.zip', 'tree-extra.zip', 'stored.zip'):
        made['infozip-' + name] = open(os.path.join(work, name), 'rb').read()
    # A self-extractor: a stub in front, offsets adjusted by zip -A.
    sfx = os.path.join(work, 'sfx.exe')
    with open(sfx, 'wb') as f:
        f.write(b'MZ' + b'\x90' * 200 + open(os.path.join(work, 'stored.zip'), 'rb').read())
    subprocess.run(['zip', '-q', '-A', sfx], check=True, stdout=subprocess.DEVNULL)
    made['infozip-sfx-adjusted.exe'] = open(sfx, 'rb').read()
    # Some writers repeat a central record; an add must keep each with its entry.
    stored = made['infozip-stored.zip']
    made['infozip-repeated-first.zip'] = repeat_records(stored, [0, 0, 1])
    made['infozip-repeated-last.zip'] = repeat_records(stored, [0, 1, 1, 1])
    return made


def garbled(archive, name):
    """The archive with a few bytes in the middle of `name`'s stored data flipped."""
    data = bytearray(archive)
    info = zipfile.ZipFile(io.BytesIO(archive)).getinfo(name)
    at = info.header_offset
    start = at + 30 + struct.unpack('<H', data[at + 26:at + 28])[0] + struct.unpack('<H', data[at + 28:at + 30])[0]
    middle = start + info.compress_size // 2
    for p in range(middle, min(middle + 4, start + info.compress_size)):
        data[p] ^= 0x5A
    return bytes(data)


def method_archives(work):
    """Every method and encryption the fuzz target's password (PASS) opens,
    each sound and with its stream garbled."""
    src = os.path.join(work, 'methods')
    os.makedirs(src)
    text = b''.join(b'line %d: the quick brown fox jumps over the lazy dog %d\n' % (i, i * i % 97) for i in range(60))
    for name, data in (('text.txt', text), ('bytes.bin', bytes(range(256)) * 3), ('empty.txt', b'')):
        with open(os.path.join(src, name), 'wb') as f:
            f.write(data)
        os.utime(os.path.join(src, name), (1622865782, 1622865782))
    made = {}
    for tag, options in (('deflate64', ['-mm=Deflate64']), ('bzip2', ['-mm=BZip2']), ('lzma', ['-mm=LZMA']),
                         ('lzma-no-end-marker', ['-m0=LZMA:eos=off']), ('ppmd', ['-mm=PPMd']), ('xz', ['-mm=XZ']),
                         ('aes256', ['-pPASS', '-mem=AES256']), ('aes128-lzma', ['-pPASS', '-mem=AES128', '-mm=LZMA']),
                         ('zipcrypto', ['-pPASS', '-mem=ZipCrypto']),
                         ('zipcrypto-stored', ['-pPASS', '-mem=ZipCrypto', '-mx=0'])):
        path = os.path.join(work, tag + '.zip')
        subprocess.run(['7zz', 'a', '-tzip', '-bd'] + options + [path, 'text.txt', 'bytes.bin', 'empty.txt'],
                       cwd=src, check=True, stdout=subprocess.DEVNULL)
        made['method-' + tag + '.zip'] = open(path, 'rb').read()
    # PKWARE's strong encryption, which 7-Zip reads but does not write.
    for tag, options in (('strong-aes256', ['256']), ('strong-aes128-stored', ['128', '--stored'])):
        path = os.path.join(work, tag + '.zip')
        subprocess.run([sys.executable, os.path.join(HERE, '..', 'support', 'strong_encrypted.py'), path, 'PASS',
                        options[0], 'text.txt', 'bytes.bin', 'empty.txt'] + options[1:], cwd=src, check=True)
        made['method-' + tag + '.zip'] = open(path, 'rb').read()
    # What 7-Zip does not write: XZ from python's lzma, Zstandard from the zstd tool.
    entries = [(name, open(os.path.join(src, name), 'rb').read()) for name in ('text.txt', 'bytes.bin')]
    for tag, method, compress in (
            ('xz-python', 95, lambda d: lzma.compress(d, format=lzma.FORMAT_XZ)),
            ('zstd', 93, lambda d: subprocess.run(['zstd', '-q', '-c'], input=d, capture_output=True,
                                                  check=True).stdout)):
        items = []
        for name, data in entries:
            packed = compress(data)
            items.append((name.encode(), packed, {'method': method, 'crc': zlib.crc32(data), 'usize': len(data)}))
        made['method-' + tag + '.zip'] = raw(items)
    for name in list(made):
        made[name.replace('method-', 'garbled-')] = garbled(made[name], 'text.txt')
    return made


def legacy_archives(work):
    """Shrink and Implode, which no tool here writes: the streams of the
    decoders target's seeds (made by the test encoders) in archives, with the
    CRC of what 7-Zip decodes from them."""
    made = {}
    for tag in ('shrink-text', 'implode-0', 'implode-6'):
        seed = open(os.path.join(HERE, 'corpus', 'decoders', tag), 'rb').read()
        method = 1 if seed[0] & 3 == 1 else 6
        flags = (2 if seed[0] & 4 else 0) | (4 if seed[0] & 8 else 0)
        usize, stream = int.from_bytes(seed[1:4], 'little'), seed[5:]
        fields = {'method': method, 'flags': flags, 'usize': usize, 'crc': 0}
        path = os.path.join(work, tag + '.zip')
        with open(path, 'wb') as f:
            f.write(raw([(b'legacy.txt', stream, fields)]))
        plain = subprocess.run(['7zz', 'e', '-so', path], capture_output=True).stdout
        fields['crc'] = zlib.crc32(plain)
        made['method-' + tag + '.zip'] = raw([(b'legacy.txt', stream, fields)])
        made['garbled-' + tag + '.zip'] = garbled(made['method-' + tag + '.zip'], 'legacy.txt')
    return made


def archives(work):
    seeds = {}
    seeds.update(info_zip_archives(work))
    seeds.update(method_archives(work))
    seeds.update(legacy_archives(work))

    # Sound shapes from zipfile.
    seeds['deflated.zip'] = with_zipfile([('a.txt', b'hello hello hello\n'), ('dir/', b''),
                                          ('dir/b.txt', b'bbbb' * 40)])
    seeds['stored.zip'] = with_zipfile([('x', b'x'), ('y/z', b'zz')], zipfile.ZIP_STORED)
    seeds['empty.zip'] = with_zipfile([])
    seeds['zip64.zip'] = io.BytesIO().getvalue()
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_DEFLATED) as archive:
        with archive.open(zipfile.ZipInfo('big64.txt', STAMP), 'w', force_zip64=True) as f:
            f.write(b'zip64 ' * 20)
    seeds['zip64.zip'] = buffer.getvalue()
    seeds['utf8-name.zip'] = with_zipfile([('caf\u00e9/na\u00efve.txt', b'utf8')])
    seeds['cp437-name.zip'] = raw([(b'm\x81ller.txt', b'cp437', {'made_by': 0x0014})])
    name = b'm\x81ller.txt'
    unicode_field = b'\x01' + struct.pack('<I', zlib.crc32(name)) + 'm\u00fcller.txt'.encode()
    seeds['unicode-path-field.zip'] = raw([(name, b'up', {'made_by': 0x0014,
                                                          'extra': struct.pack('<HH', 0x7075, len(unicode_field))
                                                          + unicode_field})])
    stamp_field = struct.pack('<HHBI', 0x5455, 5, 1, 1622865782)
    seeds['timestamp-field.zip'] = raw([(b't.txt', b'time', {'extra': stamp_field})])
    seeds['comment.zip'] = raw([(b'c.txt', b'c', {})], comment=b'an archive comment')
    seeds['modes.zip'] = with_zipfile([('exec.sh', b'#!/bin/sh\n', 0o100755), ('ro.txt', b'ro', 0o100400),
                                       ('suid', b'suid', 0o104755), ('sticky/', b'', 0o041777)])
    seeds['stub-unadjusted.exe'] = b'MZ' + b'\x00' * 100 + seeds['stored.zip']
    seeds['data-descriptor.zip'] = None  # filled below
    data = b'descriptor data\n'
    packed = deflated(data)
    loc = local(b'dd.txt', packed, method=8, flags=8, crc=0, csize=0, usize=0) + \
        struct.pack('<IIII', 0x08074b50, zlib.crc32(data), len(packed), len(data))
    cd = central(b'dd.txt', 0, packed, method=8, flags=8, crc=zlib.crc32(data), usize=len(data))
    seeds['data-descriptor.zip'] = loc + cd + end(1, len(cd), len(loc))

    # Unsafe names: each must be refused or kept inside the destination.
    for tag, bad in [('dotdot', b'../evil.txt'), ('deep-dotdot', b'a/b/../../../evil.txt'),
                     ('backslash-dotdot', b'..\\evil.txt'), ('absolute', b'/tmp/evil.txt'),
                     ('backslash-absolute', b'\\evil.txt'), ('drive', b'C:evil.txt'),
                     ('drive-root', b'C:/evil.txt'), ('unc', b'\\\\server\\share\\evil.txt'),
                     ('empty-name', b''), ('dot-only', b'./'), ('nul-name', b'a\x00/../../evil'),
                     ('dots-and-slashes', b'a//./b/.//c.txt'), ('trailing-dotdot', b'a/..')]:
        seeds['unsafe-' + tag + '.zip'] = raw([(b'ok.txt', b'ok', {}), (bad, b'evil', {})])
    seeds['unsafe-symlink.zip'] = raw([(b'link', b'/etc', {'attrs': 0o120777 << 16}),
                                       (b'link/passwd', b'evil', {})])
    seeds['unsafe-symlink-dotdot.zip'] = raw([(b'up', b'..', {'attrs': 0o120777 << 16}),
                                              (b'up/evil.txt', b'evil', {})])
    seeds['unsafe-file-then-dir.zip'] = raw([(b'a', b'file', {}), (b'a/b.txt', b'under a file', {})])
    seeds['duplicate-names.zip'] = raw([(b'same.txt', b'first', {}), (b'same.txt', b'second', {})])
    seeds['wildcard-names.zip'] = raw([(b'*.txt', b'star', {}), (b'a?.txt', b'q', {}), (b'ab.txt', b'ab', {})])

    # Damaged shapes.
    good = raw([(b'one.txt', b'one one one', {}), (b'two.txt', b'two', {})])
    seeds['damaged-truncated.zip'] = good[:len(good) - 30]
    seeds['damaged-no-end.zip'] = good[:len(good) - 22]
    seeds['damaged-bad-crc.zip'] = raw([(b'ok.txt', b'ok', {}), (b'crc.txt', b'data', {'crc': 0xdeadbeef})])
    seeds['damaged-size-larger.zip'] = raw([(b'big.txt', b'data', {'usize': 4000})])
    seeds['damaged-size-smaller.zip'] = raw([(b'small.txt', b'data' * 10, {'usize': 3})])
    z = deflated(b'z' * 5000)
    seeds['damaged-deflate-lies.zip'] = raw([(b'z.txt', z, {'method': 8, 'crc': zlib.crc32(b'z' * 5000),
                                                           'usize': 10})])
    # Large enough to stream rather than be inflated in memory.
    long_text = b'streamed entry ' * 150000
    seeds['streamed.zip'] = raw([(b'long.txt', deflated(long_text), {'method': 8, 'crc': zlib.crc32(long_text),
                                                                     'usize': len(long_text)})])
    seeds['damaged-streamed-lies.zip'] = raw([(b'long.txt', deflated(long_text),
                                               {'method': 8, 'crc': zlib.crc32(long_text),
                                                'usize': len(long_text) - 1})])
    seeds['damaged-bad-deflate.zip'] = raw([(b'ok.txt', b'ok', {}),
                                            (b'bad.txt', b'\xff\xfe\xfd\xfc' * 4, {'method': 8, 'usize': 64})])
    seeds['damaged-encrypted.zip'] = raw([(b'enc.txt', b'\x00' * 12 + b'data', {'flags': 1})])
    seeds['damaged-method-99.zip'] = raw([(b'aes.txt', b'data', {'method': 99})])
    seeds['damaged-method-bzip2.zip'] = raw([(b'bz.txt', b'data', {'method': 12})])
    # Two entries sharing one span of data, the zip bomb shape.
    shared = local(b'a.txt', b'shared data')
    cd = central(b'a.txt', 0, b'shared data') + central(b'b.txt', 0, b'shared data')
    seeds['damaged-overlap.zip'] = shared + cd + end(2, len(cd), len(shared))
    seeds['damaged-local-missing.zip'] = raw([(b'x.txt', b'xx', {})], local_items=[b'\x00' * 32])
    seeds['damaged-local-name-differs.zip'] = raw([(b'x.txt', b'xx', {})], local_items=[local(b'y.txt', b'xx')])
    seeds['damaged-count-large.zip'] = raw([(b'x.txt', b'xx', {})], count=0xFFFF)
    seeds['damaged-count-small.zip'] = raw([(b'x.txt', b'xx', {}), (b'y.txt', b'yy', {})], count=1)
    seeds['damaged-cd-offset.zip'] = raw([(b'x.txt', b'xx', {})], cd_offset=0x7FFFFFFF)
    seeds['damaged-cd-size.zip'] = raw([(b'x.txt', b'xx', {})], cd_size=0xFFFFFFF0)
    seeds['damaged-split.zip'] = raw([(b'x.txt', b'xx', {})], total=3)
    seeds['damaged-other-disk.zip'] = raw([(b'x.txt', b'xx', {'disk': 2})])
    seeds['damaged-entry-past-end.zip'] = raw([(b'x.txt', b'xx', {'csize': 0x100000})])
    seeds['damaged-zip64-field-missing.zip'] = raw([(b'x.txt', b'xx', {'usize': 0xFFFFFFFF})])
    # A ZIP64 end record claiming 2**40 entries in 2**50 bytes.
    body = local(b'x.txt', b'xx')
    cd = central(b'x.txt', 0, b'xx')
    z64 = struct.pack('<IQHHIIQQQQ', 0x06064b50, 44, 45, 45, 0, 0, 2 ** 40, 2 ** 40, 2 ** 50, len(body))
    locator = struct.pack('<IIQI', 0x07064b50, 0, len(body) + len(cd), 1)
    seeds['damaged-zip64-claims.zip'] = body + cd + z64 + locator + \
        struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    # A directory known by its Unix mode alone; descriptors that no flag
    # announces, left out of the directory's offset.
    seeds['unix-mode-directory.zip'] = raw([(b'META-INF', b'', {'attrs': 0o40755 << 16}),
                                            (b'META-INF/container.xml', b'<container/>', {})])
    body, cd = b'', b''
    for name, data in ((b'one.txt', b'first'), (b'two.txt', b'second')):
        cd += central(name, len(body), data)
        body += local(name, data) + struct.pack('<IIII', 0x08074b50, zlib.crc32(data), len(data), len(data))
    seeds['descriptors-left-out.zip'] = body + cd + end(2, len(cd), len(body) - 32)
    seeds['not-a-zip.txt'] = b'this is not an archive at all\n'
    seeds['only-end-record.zip'] = end(0, 0, 0)
    return seeds


def path_inputs():
    """path_rules: "current directory NUL path", or a bare path; also pattern NUL name."""
    cases = [b'C:\\a\\b.txt', b'c:/a/./b/../c', b'..\\..\\..\\x', b'D:sub\\x', b'D:\\sub\\..\\..\\x',
             b'\\\\server\\share\\x', b'//server/share', b'C:', b'C:\\', b'Z:\\nodrive', b'1:\\x',
             b'D:\\sub\x00..\\x', b'D:\\sub\x00C:rel\\x', b'C:\\\x00\\\\a\\\\\\b\\', b'*.*\x00name.txt',
             b'*.txt\x00A.TXT', b'a?c\x00abc', b'.*\x00.hidden', b'*a*a*a*a*b\x00' + b'a' * 60,
             b'../evil', b'a/../../b', b'/abs', b'\\abs', b'x\x00a\\..\\b', b'"quoted"', b'a\\', b'']
    return {'path-%02d' % i: c for i, c in enumerate(cases)}


def damaged_archives(work):
    """Each damage the recovery meets, on each kind of archive, small."""
    import sys
    sys.path.insert(0, os.path.join(HERE, '..', 'support'))
    import damaged_archives as damaged
    damaged.STUB = 500
    cases = damaged.make(work, ['normal', 'streamed', 'zip64', 'stored', 'encrypted', 'sfx', 'streamed-zip64'],
                         count=4, sizes=(0, 9, 300, 1500))
    return {case + '.zip': open(os.path.join(work, case + '.zip'), 'rb').read() for case in cases}


def entry_data(archive):
    """(info, raw data, local flags, local time) of each entry with data."""
    out = []
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        for info in z.infolist():
            at = info.header_offset
            flags, time, nlen, xlen = struct.unpack('<6xH2xH14xHH', archive[at:at + 30])
            start = at + 30 + nlen + xlen
            if info.compress_size:
                out.append((info, archive[start:start + info.compress_size], flags, time))
    return out


def lzma_crypto_inputs(archives):
    """lzma_crypto: kind byte, declared size (3 bytes), pieces byte, then an
    entry's data as 7-Zip wrote it: LZMA, XZ, ZipCrypto and AES (password PASS)."""
    seeds = {}
    for tag, kind in (('lzma', 0), ('lzma-no-end-marker', 0), ('xz', 1), ('zipcrypto', 2),
                      ('zipcrypto-stored', 2), ('aes256', 3 | 2 << 2), ('aes128-lzma', 3)):
        for n, (info, data, flags, time) in enumerate(entry_data(archives['method-' + tag + '.zip'])):
            first = kind
            declared = info.file_size
            if kind == 2:  # the check byte rides in the declared size's low byte
                check = (time >> 8) if flags & 8 else (info.CRC >> 24)
                declared = (declared & ~0xFF) | check
            pieces = [0x00, 0x35, 0x7a][n % 3]
            seeds['%s-%d' % (tag, n)] = bytes([first]) + struct.pack('<I', declared)[:3] + bytes([pieces]) + data
    # The memory bound of 1 MiB against a dictionary of 16 MiB.
    big = lzma.compress(b'x' * 5000, format=lzma.FORMAT_XZ, filters=[{'id': lzma.FILTER_LZMA2, 'dict_size': 16 << 20}])
    seeds['xz-over-bound'] = bytes([1]) + struct.pack('<I', 5000)[:3] + bytes([0x80]) + big
    return seeds


def strong_header_inputs(work):
    """strong_header: a pieces byte, then an entry's data under PKWARE's strong
    encryption as tests/support/strong_encrypted.py writes it (password PASS):
    AES of each key length, stored and deflated, and the refused kinds."""
    script = os.path.join(HERE, '..', 'support', 'strong_encrypted.py')
    plain = os.path.join(work, 'plain.txt')
    with open(plain, 'w') as f:
        f.write(''.join('line %d of the plain text\n' % (i * 7919 % 1000) for i in range(120)))
    seeds = {}
    kinds = [('aes128', ['128']), ('aes192-stored', ['192', '--stored']), ('aes256', ['256']),
             ('aes256-stored-long', ['256', '--stored', '--random-size', '32', '--validation-size', '44']),
             ('3des', ['256', '--cipher', '3des']), ('certificates', ['256', '--certificates', '1'])]
    for n, (tag, options) in enumerate(kinds):
        archive = os.path.join(work, tag + '.zip')
        subprocess.run([sys.executable, script, archive, 'PASS', options[0], 'plain.txt'] + options[1:],
                       cwd=work, check=True)
        data = open(archive, 'rb').read()
        size, nlen, xlen = struct.unpack('<18xI4xHH', data[:30])
        pieces = [0x00, 0x03, 0x0f][n % 3]
        seeds[tag] = bytes([pieces]) + data[30 + nlen + xlen:30 + nlen + xlen + size]
    return seeds


def write(target, seeds):
    folder = os.path.join(HERE, 'corpus', target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


def main():
    work = tempfile.mkdtemp(prefix='tarvo-seeds-')
    try:
        seeds = archives(work)
    finally:
        shutil.rmtree(work)
    write('unzip_walk', seeds)
    write('unzip_extract', seeds)
    write('zip_add', seeds)
    write('lzma_crypto', lzma_crypto_inputs(seeds))
    write('path_rules', path_inputs())
    work = tempfile.mkdtemp(prefix='tarvo-seeds-')
    try:
        write('local_header_walk', damaged_archives(work))
    finally:
        shutil.rmtree(work)
    work = tempfile.mkdtemp(prefix='tarvo-seeds-')
    try:
        write('strong_header', strong_header_inputs(work))
    finally:
        shutil.rmtree(work)
    if len(sys.argv) > 1:
        build = sys.argv[1]
        subprocess.run(['cmake', '--build', build, '--target', 'make_decoder_seeds'], check=True)
        folder = os.path.join(HERE, 'corpus', 'decoders')
        shutil.rmtree(folder, ignore_errors=True)
        subprocess.run([os.path.join(build, 'tests', 'fuzz', 'make_decoder_seeds'), folder], check=True)


if __name__ == '__main__':
    main()
