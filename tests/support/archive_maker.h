#pragma once
// Makes the archives the unzip tests read: with Info-ZIP zip, python3's
// zipfile, or (for damaged shapes no tool writes) raw records from python.

#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/tools.h"

namespace unzip_testing {

// Runs `command` in `dir`; a failing tool is a broken test, not a finding.
inline std::string Shell(const std::string& command, const std::filesystem::path& dir) {
  testing_support::CommandResult result = testing_support::Run(command, dir);
  if (result.exit_code != 0) throw std::runtime_error(command + " failed: " + result.output);
  return result.output;
}

// Helpers for python scripts that write ZIP records by hand.
inline const char kRawZip[] = R"PY(
import struct, zlib, zipfile
def local(name, data, method=0, flags=0, crc=None, csize=None, usize=None, extra=b''):
    crc = zlib.crc32(data) if crc is None else crc
    return struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, flags, method, 0, 0x5021, crc,
                       len(data) if csize is None else csize, len(data) if usize is None else usize,
                       len(name), len(extra)) + name + extra + data
def central(name, offset, data, method=0, flags=0, crc=None, csize=None, usize=None, extra=b'',
            made_by=0x0314, attrs=0o100644 << 16):
    crc = zlib.crc32(data) if crc is None else crc
    return struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, made_by, 20, flags, method, 0, 0x5021, crc,
                       len(data) if csize is None else csize, len(data) if usize is None else usize,
                       len(name), len(extra), 0, 0, 0, attrs, offset) + name + extra
def end(count, cd_size, cd_offset):
    return struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, count, count, cd_size, cd_offset, 0)
def sequential(path, items):
    """items: (name bytes, data bytes, dict of central-only fields)"""
    out, cd = b'', b''
    for name, data, extra in items:
        cd += central(name, len(out), data, **extra)
        out += local(name, data)
    open(path, 'wb').write(out + cd + end(len(items), len(cd), len(out)))
def compressed(path, method, compress, names, flags=0):
    """The files `names` as entries of `method`, their data packed by `compress`."""
    out, cd = b'', b''
    for name in names:
        data = open(name, 'rb').read()
        packed = compress(data)
        fields = dict(method=method, flags=flags, crc=zlib.crc32(data), usize=len(data))
        cd += central(name.encode(), len(out), packed, **fields)
        out += local(name.encode(), packed, **fields)
    open(path, 'wb').write(out + cd + end(len(names), len(cd), len(out)))
)PY";

inline std::string RawZip(const std::string& body, const std::filesystem::path& dir) {
  return Shell("python3 -c " + testing_support::ShellQuote(std::string(kRawZip) + body), dir);
}

inline std::string Python(const std::string& body, const std::filesystem::path& dir) {
  return Shell("python3 -c " + testing_support::ShellQuote("import zipfile, struct, zlib\n" + body), dir);
}

}  // namespace unzip_testing
