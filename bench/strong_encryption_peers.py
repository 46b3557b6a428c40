#!/usr/bin/env python3
"""Archives under PKWARE's strong encryption, extracted by Tarvo, 7-Zip and unzip.

  bench/strong_encryption_peers.py [--build BUILD]

Writes each kind with tests/support/strong_encrypted.py (password PASS):
AES-128, -192 and -256, deflated and stored, other random and validation
sizes, no 0x0017 field, the older ciphers and certificate recipients; then
extracts each with Tarvo (bench/tarvo_recover), `7zz x -pPASS` and
`unzip -P PASS`, and prints one line a kind: whether each tool gave back
every file ("same"), or its first complaint.
"""
import argparse
import filecmp
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, '..', 'tests', 'support', 'strong_encrypted.py')
FILES = ['text.txt', 'noise.bin', 'empty.txt', 'block.txt']
KINDS = [
    ('aes128', ['128']), ('aes192', ['192']), ('aes256', ['256']),
    ('aes128-stored', ['128', '--stored']), ('aes192-stored', ['192', '--stored']),
    ('aes256-stored', ['256', '--stored']),
    ('aes256-sizes', ['256', '--random-size', '32', '--validation-size', '28']),
    ('aes128-no-field', ['128', '--no-extra']),
    ('3des', ['256', '--cipher', '3des']), ('rc2', ['256', '--cipher', 'rc2']),
    ('rc4', ['256', '--cipher', 'rc4']),
    ('certificates', ['256', '--certificates', '1']),
    ('password-or-certificates', ['256', '--certificates', '2', '--password-too']),
]


def outcome(command, out, src, cwd):
    run = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    same = all(os.path.exists(os.path.join(out, f)) and filecmp.cmp(os.path.join(out, f), os.path.join(src, f),
                                                                        shallow=False) for f in FILES)
    if same and run.returncode == 0:
        return 'same'
    lines = [line.strip() for line in (run.stderr + run.stdout).splitlines()
             if any(word in line.lower() for word in ('error', 'unsupported', 'skipping', 'cannot', 'wrong'))]
    return ' '.join((lines[0] if lines else 'exit %d' % run.returncode).split())[:100]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', default=os.path.join(HERE, '..', 'build-test'))
    args = parser.parse_args()
    tarvo = os.path.abspath(os.path.join(args.build, 'bench', 'tarvo_recover'))
    with tempfile.TemporaryDirectory() as work:
        src = os.path.join(work, 'src')
        os.makedirs(src)
        text = ''.join('line %d\n' % (i * 7919 % 1000) for i in range(4000))
        noise = bytes((i * 2654435761 >> 13) & 0xFF for i in range(777))
        for name, data in zip(FILES, [text.encode(), noise, b'', b'b' * 16]):
            open(os.path.join(src, name), 'wb').write(data)
        print('kind | Tarvo | 7zz x | unzip')
        for kind, options in KINDS:
            archive = os.path.join(work, kind + '.zip')
            subprocess.run([sys.executable, SCRIPT, archive, 'PASS', options[0]] + FILES + options[1:], cwd=src,
                           check=True)
            results = []
            for tool, command in (('tarvo', [tarvo, archive, 'OUT', 'PASS']),
                                  ('7zz', ['7zz', 'x', '-y', '-pPASS', '-oOUT', archive]),
                                  ('unzip', ['unzip', '-o', '-P', 'PASS', '-d', 'OUT', archive])):
                out = os.path.join(work, tool + '-' + kind)
                results.append(outcome([part.replace('OUT', out) if part in ('OUT', '-oOUT') else part
                                        for part in command], out, src, work))
            print(' | '.join([kind] + results))


if __name__ == '__main__':
    main()
