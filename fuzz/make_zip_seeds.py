#!/usr/bin/env python3
"""Writes the ZIP archives that seed the extraction fuzzer.

    fuzz/make_zip_seeds.py OUT_DIR

Small archives made with zipfile: plain files and folders, names that climb out
("../", "..\\", "a/../../b"), absolute and drive names, deep and long names,
names that pass through the link the fuzzer plants ("link/..."), GBK names
without the UTF-8 flag (one with a 0x5C trail byte) and UTF-8 ones with it,
UTF-8 flagged names that are not UTF-8, repeated names, a bad CRC, and two bombs (96 MiB of zeros, one declaring its
real size, one a lie). Written under OUT_DIR/zip_extract_fuzz/.
"""
import io
import os
import struct
import sys
import warnings
import zipfile

UTF8_FLAG = 0x800


def archive(entries, compression=zipfile.ZIP_DEFLATED):
    """entries: (name, data) pairs; a name is str (zipfile encodes it) or bytes
    (written as they are, without the UTF-8 flag)."""
    buf = io.BytesIO()
    raw_names = {}
    with zipfile.ZipFile(buf, "w", compression) as z:
        for i, (name, data) in enumerate(entries):
            if isinstance(name, bytes):
                # A placeholder of the same length, patched to the bytes below.
                placeholder = ("~%d~" % i).ljust(len(name), "~")[: len(name)]
                raw_names[placeholder.encode("ascii")] = name
                name = placeholder
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = compression
            z.writestr(info, data)
    out = buf.getvalue()
    for placeholder, name in raw_names.items():
        if len(placeholder) != len(name) or out.count(placeholder) != 2:
            raise SystemExit("placeholder %r is not unique" % placeholder)
        out = out.replace(placeholder, name)
    return out


def patch_fields(data, local_offset, central_offset, change):
    """Rewrites one 4-byte field of every entry in its local and central header:
    value -> change(value)."""
    out = bytearray(data)
    for sig, offset in ((b"PK\x03\x04", local_offset), (b"PK\x01\x02", central_offset)):
        at = out.find(sig)
        while at >= 0:
            value = struct.unpack_from("<I", out, at + offset)[0]
            struct.pack_into("<I", out, at + offset, change(value))
            at = out.find(sig, at + 4)
    return bytes(out)


def lie_about_size(data, uncompressed):
    return patch_fields(data, 22, 24, lambda _: uncompressed)


def flag_utf8(data):
    # The flags are the high half of the field that starts 2 bytes earlier.
    return patch_fields(data, 4, 6, lambda v: v | UTF8_FLAG << 16)


def bad_crc(data):
    return patch_fields(data, 14, 16, lambda v: v ^ 0xFF)


def main():
    warnings.filterwarnings("ignore", "Duplicate name")  # repeated.zip repeats one on purpose
    gbk_dir = "目录".encode("gbk")
    trail_5c = b"\x81\x5c"  # a GBK character whose second byte is "\"
    trail_5c.decode("gbk")
    zeros = b"\0" * (96 << 20)
    seeds = {
        "plain.zip": archive([("a.txt", b"alpha\n"), ("dir/", b""), ("dir/b.txt", b"beta" * 50)]),
        "stored.zip": archive([("s.txt", b"stored"), ("dir\\win.txt", b"backslash")], zipfile.ZIP_STORED),
        "climb.zip": archive(
            [
                ("../up1.txt", b"x"),
                ("../../up2.txt", b"x"),
                ("ok/../../up3.txt", b"x"),
                ("..\\upwin.txt", b"x"),
                ("ok/./dot.txt", b"x"),
                ("... /dots.txt", b"x"),
                ("ok//empty.txt", b"x"),
            ]
        ),
        "absolute.zip": archive(
            [
                ("/tmp/quorvix-zip-seed.txt", b"x"),
                ("\\rooted.txt", b"x"),
                ("C:/drive.txt", b"x"),
                ("C:drive2.txt", b"x"),
                ("\\\\server\\share\\unc.txt", b"x"),
            ]
        ),
        "deep.zip": archive(
            [("/".join(["d%d" % i for i in range(64)]) + "/deep.txt", b"deep"), ("n" * 300, b"long")]
        ),
        "link.zip": archive([("link/through.txt", b"x"), ("link/", b""), ("link", b"replaces the link")]),
        "names.zip": archive(
            [
                (gbk_dir + b"/" + "文件.txt".encode("gbk"), b"gbk"),
                (trail_5c + b".txt", b"trail"),
                ("中文/utf8.txt", b"utf8"),
                (b"a\x01b.txt", b"control"),
                (b"a:b.txt", b"colon"),
                (b"\xff\xfe.txt", b"not gbk"),
            ]
        ),
        # Flagged as UTF-8 but not well-formed UTF-8.
        "utf8_flag_malformed.zip": flag_utf8(archive([(b"\xc3(.txt", b"x"), (b"ok/\xed\xa0\x80.txt", b"x")])),
        "repeated.zip": archive(
            [("same.txt", b"one"), ("same.txt", b"two"), ("x", b"file"), ("x/", b""), ("x/y.txt", b"under a file")]
        ),
        "bad_crc.zip": bad_crc(archive([("crc.txt", b"checksum" * 20)])),
        "bomb_real_size.zip": archive([("bomb.bin", zeros)]),
        "bomb_lies.zip": lie_about_size(archive([("bomb.bin", zeros)]), 1024),
    }
    folder = os.path.join(sys.argv[1], "zip_extract_fuzz")
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
