#!/usr/bin/env python3
"""Writes an archive whose count takes long: no central directory, and one
entry whose sizes follow its data, a deflate stream of 4 GiB of zeros in a
few megabytes, ended by a descriptor that names a size just short of it.
Only decoding the whole stream tells the descriptor wrong, so only a stop
ends the count early.

  long_recovery_archive.py PATH
"""
import struct
import sys
import zlib

ZEROS = bytes(1 << 20)


def stream(mib):
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    first = packer.compress(ZEROS) + packer.flush(zlib.Z_SYNC_FLUSH)
    # Once the window holds only zeros every further mebibyte packs alike.
    again = packer.compress(ZEROS) + packer.flush(zlib.Z_SYNC_FLUSH)
    check = packer.copy()
    assert check.compress(ZEROS) + check.flush(zlib.Z_SYNC_FLUSH) == again
    return first + again * (mib - 2) + packer.compress(ZEROS) + packer.flush()


def main():
    data = stream(4096)
    name = b'zeros.bin'
    header = struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 8, 8, 0, 0x21, 0, 0, 0, len(name), 0) + name
    descriptor = struct.pack('<IIII', 0x08074B50, 0, len(data), 0xFFFFFF00)
    with open(sys.argv[1], 'wb') as f:
        f.write(header + data + descriptor)


if __name__ == '__main__':
    main()
