#!/usr/bin/env python3
"""Writes a bound executable for the reader's tests, independently of the C++ writer.

Every offset below is worked out by hand and checked with an assertion while the bytes are
laid down. The layout deliberately differs from the C++ writer: the directory comes first,
the data records follow in another order than the directory, and the fields the reader does
not interpret hold arbitrary values.

Container (offsets from its first byte; N = length of the compressed DATA.EEP stream):
    0   directory record FIRMWARE.BIN -> data at 88     11 + 12 = 23 bytes
   23   directory record firmware.bin -> data at 113    23 bytes
   46   directory record DATA.EEP     -> data at 139    11 + 8 = 19 bytes
   65   directory record FIRMWARE.BIN -> data at 127    23 bytes (a duplicate name)
   88   data FIRMWARE.BIN (stored, 16 bytes)           9 + 16 = 25 bytes
  113   data firmware.bin (stored, 5 bytes)            9 + 5 = 14 bytes
  127   data duplicate FIRMWARE.BIN (3 bytes)          9 + 3 = 12 bytes
  139   data DATA.EEP (zlib, N bytes)                  9 + N bytes
  148+N central information                            14 bytes
Container size S = 162 + N, followed by S and the trailer signature.
"""

import os
import struct
import sys
import zlib

TRAILER_SIGNATURE = bytes([0x42, 0x58, 0x08, 0x07])
CENTRAL_SIGNATURE = bytes([0x42, 0x58, 0x05, 0x06])

EXECUTABLE = b"MZ" + bytes(range(62))
FIRMWARE = bytes([0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF, 0x0D, 0x0A,
                  0x1A, 0x00, 0x42, 0x58, 0x08, 0x07, 0x20, 0x21])
LOWER = b"lower"
DUPLICATE = b"dup"
EEPROM = b"".join(b"EEPROM cell %05d = %08X\n" % (i, (i * 2654435761) & 0xFFFFFFFF) for i in range(4000))


def directory_record(data_offset, flags, size, name):
    return struct.pack("<IBiH", data_offset, flags, size, len(name)) + name


def data_record(marker, stored, unpacked_length):
    return struct.pack("<BII", marker, len(stored), unpacked_length) + stored


def main():
    out_dir = sys.argv[1]
    os.makedirs(os.path.join(out_dir, "expected"), exist_ok=True)
    packed = zlib.compress(EEPROM, 9)
    n = len(packed)

    c = bytearray()
    c += directory_record(88, 0x00, 16, b"FIRMWARE.BIN")
    assert len(c) == 23
    c += directory_record(113, 0x00, 5, b"firmware.bin")
    assert len(c) == 46
    c += directory_record(139, 0x06, len(EEPROM), b"DATA.EEP")
    assert len(c) == 65
    c += directory_record(127, 0x00, 3, b"FIRMWARE.BIN")
    assert len(c) == 88
    c += data_record(0xA5, FIRMWARE, 0xFFFFFFFF)
    assert len(c) == 113
    c += data_record(0x00, LOWER, 0)
    assert len(c) == 127
    c += data_record(0x5A, DUPLICATE, 3)
    assert len(c) == 139
    c += data_record(0x06, packed, len(EEPROM))
    assert len(c) == 148 + n
    c += CENTRAL_SIGNATURE + struct.pack("<H", 4) + bytes([0xEF, 0xBE, 0xAD, 0xDE]) + struct.pack("<I", 0)
    assert len(c) == 162 + n

    bound = EXECUTABLE + bytes(c) + struct.pack("<I", 162 + n) + TRAILER_SIGNATURE
    assert len(bound) == 64 + 162 + n + 8

    for name, content in ((b"FIRMWARE.BIN", FIRMWARE), (b"firmware.bin", LOWER), (b"DATA.EEP", EEPROM)):
        with open(os.path.join(out_dir, "expected", name.decode()), "wb") as f:
            f.write(content)
    temporary = os.path.join(out_dir, "fixture.exe.tmp")
    with open(temporary, "wb") as f:
        f.write(bound)
    os.replace(temporary, os.path.join(out_dir, "fixture.exe"))


if __name__ == "__main__":
    main()
