"""Archives under PKWARE's strong encryption, password-based, written byte for
byte from PKWARE's APPNOTE with Python's hashlib and the openssl tool (AES-CBC).

  strong_encrypted.py OUT.zip PASSWORD BITS FILE... [options]

Each FILE becomes an entry of its own name, deflated (--stored: stored). Its
local header and central header carry the Strong Encryption Header (0x0017);
its data starts with the decryption header:

  IVSize IV | Size Format=3 AlgID BitLen Flags ErdSize Erd Reserved1 [Reserved2]
  VSize VData VCRC32 | the padded, enciphered data

The master key is DeriveKey(SHA1(password)); it deciphers the random data
(Erd, PKCS#7 padded). The file key is DeriveKey(SHA1(IV + random data)); it
deciphers the validation data, whose last four bytes are the CRC-32 of the
rest, and then the entry's data in the same CBC chain (the data's first
block goes on from the validation data's last). DeriveKey(h) is the first key-size bytes of
SHA1((0x36 * 64) ^ h) + SHA1((0x5C * 64) ^ h).

Options for the refusal and damage tests:
  --cipher NAME       AlgID of 3des, 3des112, rc2, rc4, des or blowfish in both
                      headers; the data is then left unenciphered
  --certificates N    Flags and Reserved fields of N certificate recipients
                      (--password-too keeps the password flag as well)
  --random-size N     bytes of random data before padding (16)
  --validation-size N bytes of validation data before its CRC (12)
  --no-extra          leaves the 0x0017 field out
"""
import argparse, hashlib, struct, subprocess, zlib

AES_IDS = {128: 0x660E, 192: 0x660F, 256: 0x6610}
OTHER_IDS = {'des': 0x6601, 'rc2': 0x6702, '3des': 0x6603, '3des112': 0x6609, 'blowfish': 0x6720, 'rc4': 0x6801}


def derive_key(digest, size):
    def half(c):
        pad = bytearray([c] * 64)
        for i, b in enumerate(digest):
            pad[i] ^= b
        return hashlib.sha1(bytes(pad)).digest()
    return (half(0x36) + half(0x5C))[:size]


def cbc(key, iv, data):
    assert len(data) % 16 == 0
    return subprocess.run(['openssl', 'enc', '-aes-%d-cbc' % (8 * len(key)), '-nopad', '-K', key.hex(),
                           '-iv', iv.hex()], input=data, capture_output=True, check=True).stdout


def pkcs7(data):
    n = 16 - len(data) % 16
    return data + bytes([n]) * n


# FIPS-197 C.1 and C.3, and SHA-1 of "abc" (FIPS 180), before anything is trusted.
assert cbc(bytes(range(16)), bytes(16), bytes.fromhex('00112233445566778899aabbccddeeff')).hex() == \
    '69c4e0d86a7b0430d8cdb78070b4c55a'
assert cbc(bytes(range(32)), bytes(16), bytes.fromhex('00112233445566778899aabbccddeeff')).hex() == \
    '8ea2b7ca516745bfeafc49904b496089'
assert hashlib.sha1(b'abc').hexdigest() == 'a9993e364706816aba3e25717850c26c9cd0d89d'


def entry(args, name, plain, rnd):
    bits = args.bits
    alg = OTHER_IDS[args.cipher] if args.cipher else AES_IDS[bits]
    key_size = bits // 8
    flags = 0x0001
    if args.certificates:
        flags = 0x0003 if args.password_too else 0x0002
    method = 0 if args.stored else 8
    if method == 8:
        c = zlib.compressobj(9, zlib.DEFLATED, -15)
        packed = c.compress(plain) + c.flush()
    else:
        packed = plain

    iv = rnd(16)
    random_data = rnd(args.random_size)
    validation = rnd(args.validation_size)
    validation += struct.pack('<I', zlib.crc32(validation))
    if args.cipher:
        erd = pkcs7(random_data)
        vdata = validation
        data = pkcs7(packed)
    else:
        master = derive_key(hashlib.sha1(args.password.encode()).digest(), key_size)
        erd = cbc(master, iv, pkcs7(random_data))
        file_key = derive_key(hashlib.sha1(iv + random_data).digest(), key_size)
        # One CBC chain: the data goes on from the validation data's last block.
        chain = cbc(file_key, iv, validation + pkcs7(packed))
        vdata, data = chain[:len(validation)], chain[len(validation):]
    if args.certificates:
        # Reserved1: the recipients' count; Reserved2: hash algorithm, hash
        # size, then each recipient's size, hash and key blob.
        hash_size = 20
        recipients = b''.join(struct.pack('<H', hash_size + 64) + rnd(hash_size) + rnd(64)
                              for _ in range(args.certificates))
        reserved = struct.pack('<IHH', args.certificates, 0x8004, hash_size) + recipients
    else:
        reserved = struct.pack('<I', 0)
    rest = (struct.pack('<HHHHH', 3, alg, bits, flags, len(erd)) + erd + reserved +
            struct.pack('<H', len(vdata)) + vdata)
    header = struct.pack('<H', len(iv)) + iv + struct.pack('<I', len(rest)) + rest
    extra = b'' if args.no_extra else struct.pack('<HHHHHH', 0x0017, 8, 2, alg, bits, flags)
    return dict(name=name.encode(), method=method, crc=zlib.crc32(plain), usize=len(plain),
                data=header + data, extra=extra)


def main():
    p = argparse.ArgumentParser()
    p.add_argument('out')
    p.add_argument('password')
    p.add_argument('bits', type=int, choices=[128, 192, 256])
    p.add_argument('files', nargs='+')
    p.add_argument('--stored', action='store_true')
    p.add_argument('--cipher', choices=sorted(OTHER_IDS))
    p.add_argument('--certificates', type=int, default=0)
    p.add_argument('--password-too', action='store_true')
    p.add_argument('--random-size', type=int, default=16)
    p.add_argument('--validation-size', type=int, default=12)
    p.add_argument('--no-extra', action='store_true')
    p.add_argument('--seed', type=int, default=1)
    args = p.parse_args()

    state = hashlib.sha256(b'seed %d' % args.seed).digest()
    def rnd(n):
        nonlocal state
        out = b''
        while len(out) < n:
            state = hashlib.sha256(state).digest()
            out += state
        return out[:n]

    out, cd = b'', b''
    version = 51  # 5.1: AES under strong encryption
    for path in args.files:
        e = entry(args, path, open(path, 'rb').read(), rnd)
        fields = (0x0041, e['method'], 0x6000, 0x5A21, e['crc'], len(e['data']), e['usize'], len(e['name']),
                  len(e['extra']))
        cd += struct.pack('<IHH', 0x02014B50, 0x0300 | version, version) + struct.pack('<HHHHIIIHH', *fields) + \
            struct.pack('<HHHII', 0, 0, 0, 0o100644 << 16, len(out)) + e['name'] + e['extra']
        out += struct.pack('<IH', 0x04034B50, version) + struct.pack('<HHHHIIIHH', *fields) + e['name'] + \
            e['extra'] + e['data']
    count = len(args.files)
    out += cd + struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, count, count, len(cd), len(out), 0)
    open(args.out, 'wb').write(out)


if __name__ == '__main__':
    main()
