"""The model file the tensor library reads: a container of named ONNX networks, scrambled.

Before scrambling (little-endian): "LVTF", uint32 version 1, uint32 network count N, then N records
of a 16-byte name (ASCII, zero padded), uint32 input width, uint32 input height, uint32 ONNX byte
length and the ONNX bytes. The whole file is scrambled with the chained XOR the model stream
undoes: stored[i] = plain[i] ^ key[i mod len(key)] ^ stored[i - 1], the start byte standing in
for stored[-1].
"""

import struct
from dataclasses import dataclass

import numpy as np

MAGIC = b"LVTF"
VERSION = 1
NAME_BYTES = 16
DEFAULT_KEY = "LumoraAiTfWeight"
DEFAULT_START = 0xA5
KEY_LENGTH = 16


class FormatError(Exception):
    pass


@dataclass
class Record:
    name: str
    width: int
    height: int
    onnx: bytes


def check_key(key):
    """The stream takes only a key of exactly 16 printable ASCII characters (else it falls back to
    its default), so any other key would make a file it cannot read."""
    if len(key) != KEY_LENGTH or not all(0x20 <= ord(c) < 0x7F for c in key):
        raise FormatError(f"the key must be {KEY_LENGTH} printable ASCII characters")
    return key.encode("ascii")


def check_start(start):
    if not 0 <= start <= 255:
        raise FormatError(f"the start byte {start} is not 0 to 255")
    return start


def pack(records):
    out = [MAGIC, struct.pack("<II", VERSION, len(records))]
    for r in records:
        name = r.name.encode("ascii")
        if not 1 <= len(name) <= NAME_BYTES or not all(0x21 <= c < 0x7F for c in name):
            raise FormatError(f"record name {r.name!r} is not 1 to {NAME_BYTES} printable ASCII characters")
        for value, what in ((r.width, "width"), (r.height, "height"), (len(r.onnx), "ONNX length")):
            if not 0 < value < 1 << 32:
                raise FormatError(f"record {r.name}: {what} {value} does not fit")
        out += [name.ljust(NAME_BYTES, b"\0"), struct.pack("<III", r.width, r.height, len(r.onnx)), r.onnx]
    return b"".join(out)


def unpack(data):
    """The records of an unscrambled container; FormatError when it is not one."""
    if len(data) < 12 or data[:4] != MAGIC:
        raise FormatError("not a person model container (no LVTF magic)")
    version, count = struct.unpack_from("<II", data, 4)
    if version != VERSION:
        raise FormatError(f"container version {version} is not read")
    pos, records = 12, []
    for i in range(count):
        if pos + NAME_BYTES + 12 > len(data):
            raise FormatError(f"record {i} is cut short")
        raw_name = data[pos:pos + NAME_BYTES]
        name = raw_name.rstrip(b"\0")
        if b"\0" in name or not name:
            raise FormatError(f"record {i} has a malformed name")
        width, height, length = struct.unpack_from("<III", data, pos + NAME_BYTES)
        pos += NAME_BYTES + 12
        if pos + length > len(data):
            raise FormatError(f"record {i} ({name.decode('ascii', 'replace')}) is cut short")
        records.append(Record(name.decode("ascii", "replace"), width, height, bytes(data[pos:pos + length])))
        pos += length
    if pos != len(data):
        raise FormatError(f"{len(data) - pos} bytes follow the last record")
    return records


def _key_stream(key, count):
    return np.resize(np.frombuffer(key, dtype=np.uint8), count)


def scramble(data, key, start):
    """stored[i] = plain[i] ^ key[i] ^ stored[i - 1]: a running XOR of plain ^ key, seeded by start."""
    plain = np.frombuffer(bytes(data), dtype=np.uint8)
    if plain.size == 0:
        return b""
    mixed = plain ^ _key_stream(key, plain.size)
    mixed[0] ^= np.uint8(start)
    return np.bitwise_xor.accumulate(mixed).tobytes()


def unscramble(data, key, start):
    stored = np.frombuffer(bytes(data), dtype=np.uint8)
    if stored.size == 0:
        return b""
    previous = np.concatenate(([np.uint8(start)], stored[:-1]))
    return (stored ^ _key_stream(key, stored.size) ^ previous).tobytes()
