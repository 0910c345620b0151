#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/ (run from anywhere).

The seeds are small; the fuzzers start from them and grow their own copies. All but the encrypted
archives come out byte for byte the same each time.
"""
import io
import os
import shutil
import struct
import subprocess
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATE = (2020, 1, 2, 3, 4, 6)


def lines(*texts, last_crlf=True):
    text = "\r\n".join(texts) + ("\r\n" if last_crlf else "")
    return text.encode("latin-1")


def dump_seeds():
    cell = '  classname -> "cell"'
    return {
        "describer": lines(
            "entity 1, fields: 1, flags: 0", '  classname -> "worldspawn"', '  message -> "Raid"',
            "entity 2, fields: 2, flags: 0", '  classname -> "cell_hall"',
            '  targetname -> "Hall"', '  multilevels -> "1"',
            "entity 3, fields: 2, flags: 0", '  classname -> "cell_gate"',
            '  targetname -> "Gate"', '  multilevels -> "2"'),
        "rounding": lines("e, fields: 3.5", cell, "a", "b", "c", '  TargetName -> "Four"',
                          "f, fields: 2.5", cell, "a", '  targetname -> "Two"', last_crlf=False),
        "line_ends": b'e, fields: 1\r\n  classname -> "cell"\r\n  targetname -> "a\rb\nc"\n\r\r\n',
        "past_the_end": lines("e, fields: 9", cell, '  targetname -> "x"'),
        "overlap": lines("e, fields: 6", cell, '  targetname -> "A"', "e, fields: 1", cell,
                         '  targetname -> "B" multilevels -> "x"', '  targetname -> "C"', "x"),
        "out_of_range": lines("e, fields: -32768.5", cell, "e, fields: 32767", cell),
    }


def member(name, data, method=zipfile.ZIP_DEFLATED, mode=None):
    info = zipfile.ZipInfo(name, DATE)
    info.compress_type = method
    if mode is not None:
        info.create_system = 3
        info.external_attr = mode << 16
    return info, data


def archive(*members, comment=b""):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as zf:
        for info, data in members:
            zf.writestr(info, data)
        zf.comment = comment
    return out.getvalue()


def encrypted_archive():
    # Python writes no encrypted members; Info-ZIP's zip does, with a fixed time stamp.
    with tempfile.TemporaryDirectory() as folder:
        scene = os.path.join(folder, "raid.scn")
        with open(scene, "wb") as f:
            f.write(b"entity cell_hall\n  targetname = \"Hall\"\nend\n" * 4)
        os.utime(scene, (1577934246, 1577934246))
        target = os.path.join(folder, "m.zip")
        subprocess.run(["zip", "-q", "-X", "-P", "secret", target, "raid.scn"], cwd=folder,
                       check=True)
        with open(target, "rb") as f:
            return f.read()


def shared_data(names):
    # One member's data listed under every name: the directory entries overlap (a zip bomb).
    one = archive(member("k/m.scn", b'entity cell_hall\n  targetname = "Hall"\nend\n' * 64))
    start, end = one.index(b"PK\x01\x02"), one.index(b"PK\x05\x06")
    entry = one[start:end]
    entries = b"".join(entry[:28] + struct.pack("<H", len(n)) + entry[30:46] + n +
                       entry[46 + 7:] for n in names)
    records = one[end:end + 8] + struct.pack("<HHI", len(names), len(names), len(entries))
    return one[:start] + entries + records + one[end + 16:]


def lying_size(data):
    # A member whose headers declare 10 bytes of its data.
    one = archive(member("raid.scn", data))
    for signature, at in ((b"PK\x03\x04", 22), (b"PK\x01\x02", 24)):
        start = one.index(signature) + at
        one = one[:start] + struct.pack("<I", 10) + one[start + 4:]
    return one


def header(flags, more, replace_seed, password=b""):
    return bytes([flags, more, replace_seed, len(password)]) + password


def unzip_seeds():
    scene = b'entity cell_hall\n  targetname = "Hall"\nend\n' * 8
    plain = archive(member("raid.scn", scene), member("maps/cellgroups_raid.dat", b"{\r\n}\r\n"),
                    member("notes.txt", b"text", zipfile.ZIP_STORED))
    hostile = archive(member("../up.scn", b"up"), member("/abs.scn", b"abs"),
                      member("a\\..\\back.scn", b"back"), member("..", b"dots"),
                      member("dir/", b""), member("link.scn", b"/etc/passwd", mode=0o120777),
                      member("ro.scn", b"read only", mode=0o100444),
                      member(".vastrel-1-2.tmp", b"named like a temporary file"))
    twice = archive(member("a/m.scn", b"first"), member("b/M.SCN", b"second", zipfile.ZIP_STORED),
                    member("raid.scn", b"over the link"), member("x.scn", b"folder in the way"))
    # Python stores non-ASCII names as UTF-8; a Latin-1 system stores its own bytes, unflagged.
    names = archive(member("Caf\u00e9.scn", b"utf-8"), member("maps/XtX.scn", b"raw"))
    names = names.replace(b"maps/XtX.scn", b"maps/\xe9t\xe9.scn")
    methods = archive(member("b.scn", scene, zipfile.ZIP_BZIP2),
                      member("l.scn", scene, zipfile.ZIP_LZMA))
    return {
        "plain": header(0x01, 0x00, 0) + plain,
        "patterns": header(0x51, 0x04, 1) + plain,
        "hostile_names": header(0x01, 0x00, 2) + hostile,
        "existing_files": header(0x13, 0x03, 3) + twice,
        "overwrite_and_cancel": header(0x07, 0x10, 4) + twice,
        "password": header(0x01, 0x00, 0, b"secret") + encrypted_archive(),
        "wrong_password": header(0x03, 0x20, 0, b"nope") + encrypted_archive(),
        "names": header(0x81, 0x00, 0) + names,
        "raw_names": header(0x11, 0x00, 0) + names,
        "empty_archive": header(0x01, 0x00, 0) + archive(comment=b"nothing here"),
        "overlapping": header(0x11, 0x00, 0) + shared_data([b"k/%d_m.scn" % i for i in range(8)]),
        "methods": header(0x01, 0x00, 0) + methods,
        "lying_size": header(0x01, 0x00, 0) + lying_size(scene),
    }


def match_seeds():
    # The fuzzer takes its texts from the front, each ended by a backslash and another byte, and
    # its choices from the back: fold case, include count, then per text whether it is remapped.
    return {
        "scene": b"*raid.scn\\xmaps/Raid.SCN\\x" + bytes([0, 0, 0, 1, 1]),
        "cellgroups": b"*cellgroups_raid.dat\\xx/CellGroups_RAID.DAT\\x" + bytes([0, 0, 0, 1, 0]),
        "backtrack": b"a*b*c\\x*.txt\\xaXbYbZc\\x" + bytes([0, 0, 1, 0, 1, 1]),
        "stars": b"**x*\\x*\\xx\\x" + bytes([0, 0, 0, 0, 2, 1]),
    }


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("dump_fuzzer", dump_seeds())
    write("unzip_fuzzer", unzip_seeds())
    write("match_fuzzer", match_seeds())
