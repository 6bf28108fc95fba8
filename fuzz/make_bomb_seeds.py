#!/usr/bin/env python3
"""Writes decompression-bomb seeds for the fuzzers of packed data and list replies.

    fuzz/make_bomb_seeds.py OUT_DIR

Each seed is small (about 100 KiB, twice that as hex) and inflates to 96 MiB of
zeros, past the 64 MiB limit on a list and the fuzzers' 8 MiB; the fuzzer's
default 4 KiB inputs cannot reach one. The headers declare the largest length,
a lie below the real size, and the fuzzers' limit itself. Written under
OUT_DIR/<target>/.
"""
import os
import struct
import sys
import zlib

MARK = 0x033E0F0D
INFLATED_MIB = 96
# The transport values the list_reply_fuzz target uses.
RC4_KEY = b"k8bytes!"
WRAP_START, WRAP_END = b"QVWRAP<", b">QVWRAP"


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 255
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for b in data:
        i = (i + 1) & 255
        j = (j + s[i]) & 255
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) & 255])
    return bytes(out)


def main():
    out = sys.argv[1]
    c = zlib.compressobj(9)
    piece = b"\0" * (1 << 20)
    stream = b"".join(c.compress(piece) for _ in range(INFLATED_MIB)) + c.flush()

    def block(declared):
        return struct.pack("<II", MARK, declared) + stream

    seeds = {
        "packed_fuzz/bomb_declares_max": block(0x7FFFFFFF),
        "packed_fuzz/bomb_declares_1mib": block(1 << 20),
        "packed_fuzz/bomb_declares_8mib": block(8 << 20),
        # First byte: the chunk size the target feeds the decoder with.
        "list_reply_fuzz/bomb_frame": b"\x3f" + b"AAABAAAB" + rc4(RC4_KEY, block(8 << 20)) + b"55AA55AA",
        "list_reply_fuzz/bomb_wrapped_body": WRAP_START + block(0x7FFFFFFF).hex().upper().encode() + WRAP_END,
    }
    for name, data in seeds.items():
        path = os.path.join(out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
