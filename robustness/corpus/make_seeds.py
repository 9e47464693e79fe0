#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: valid request streams for the answering side,
valid answer streams for each client function, and catalogues. Run from anywhere; it writes
next to itself. The seeds are committed; rerun only when the protocol or the catalogue grows."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def be(n):
    return struct.pack(">I", n & 0xFFFFFFFF)


def text(s):
    return s.encode("cp1251") + b"\0"


def frame(payload):
    return be(len(payload)) + payload


def req(name, *args):
    return frame(name.encode() + b"\0" + b"".join(args))


def write(folder, name, data):
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    with open(os.path.join(HERE, folder, name), "wb") as f:
        f.write(data)


def server_seeds():
    h = be(0)  # the first handle the server gives out is unknown here; 0 and 1 are both tried
    seeds = {
        "connect": req("CONNECT", b"anything") + req("Disconnect"),
        "file_session": req("OpenFile", text("\\data.txt")) + req("ReadFile", be(0), be(8))
        + req("WriteFile", be(0), be(5), b"hello") + req("SeekFile", be(0), be(2))
        + req("LengthFile", be(0)) + req("TrimFile", be(0), be(4)) + req("CloseFile", be(0))
        + req("Disconnect"),
        "file_session_1": req("OpenFile", text("\\FlashDisk\\Orvel\\Orvel.ini"))
        + req("ReadFile", be(1), be(100)) + req("LengthFile", be(1)) + req("CloseFile", be(1)),
        "create_rename_delete": req("CreateFile", text("\\new.txt"))
        + req("RenameFile", text("\\new.txt"), text("\\FlashDisk\\renamed.txt"))
        + req("ExistFile", text("\\FlashDisk\\renamed.txt"))
        + req("DeleteFile", text("\\FlashDisk\\renamed.txt")),
        "readonly": req("OpenFile", text("\\ro.txt")) + req("ExistFile", text("\\ro.txt"))
        + req("DeleteFile", text("\\ro.txt")),
        "find": req("FindFirstFile", text("\\*.*")) + req("FindNextFile", h)
        + req("FindNextFile", h) + req("FindClose", h),
        "find_dirs_only": req("FindFirstFile", text("\\FlashDisk\\*")) + req("FindClose", be(0)),
        "find_pattern": req("FindFirstFile", text("\\FlashDisk\\Orvel\\*.ini")),
        "info": req("GetServerVersion") + req("GetQdxMaxBuffer") + req("GetTerminalVersion")
        + req("GetFreeSpace", text("\\")) + req("GetFreeSpace", text(""))
        + req("ClearScreen") + req("PrintMessage", be(1), be(2), text("Привет")),
        "future": req("SetFuture", text("KEY"), text("value")) + req("GetFuture", text("KEY")),
        "unknown_then_connect": req("openfile", text("\\data.txt")) + req("CONNECT"),
        "short_args": req("ReadFile", b"\0\0") + req("SeekFile") + req("OpenFile", b"\\data"),
        # The root's links (see fuzz_terminal_root.h): out of the root, and inside it.
        "links": req("OpenFile", text("\\out-file")) + req("ReadFile", h, be(100))
        + req("CreateFile", text("\\out-dangling")) + req("CreateFile", text("\\chain"))
        + req("RenameFile", text("\\data.txt"), text("\\out-folder\\stolen.txt"))
        + req("CreateFile", text("\\out-folder\\new.txt"))
        + req("DeleteFile", text("\\out-folder\\inner.txt"))
        + req("FindFirstFile", text("\\out-folder\\*")) + req("FindFirstFile", text("\\*"))
        + req("OpenFile", text("\\in-file"))
        + req("RenameFile", text("\\in-folder\\Orvel\\Orvel.ini"), text("\\moved.ini")),
        "left_open": b"".join(req("OpenFile", text("\\data.txt")) for _ in range(5))
        + req("FindFirstFile", text("\\*")),
        "bad_length": be(0x200001) + b"x",
    }
    for name, data in seeds.items():
        write("server", name, data)


def client_seeds():
    ok = be(1)
    entry = b"Orvel.exe".ljust(240, b"\0") + bytes([16, 0, 0, 0]) + be(1234) + be(0)
    answers = {
        0: frame(ok + be(7)), 1: frame(ok), 2: frame(ok + be(9)), 3: frame(ok),
        4: frame(ok + be(5) + b"hello"), 5: frame(ok + be(5)), 6: frame(ok), 7: frame(ok),
        8: frame(ok + be(20)), 9: frame(ok), 10: frame(ok), 11: frame(ok), 12: frame(ok),
        13: frame(ok), 14: frame(ok), 15: frame(ok),
        16: frame(ok + be(3) + be(len(entry)) + entry), 17: frame(ok + be(len(entry)) + entry),
        18: frame(ok + be(3) + be(4) + b"full"), 19: frame(ok + be(4) + b"next"),
        20: frame(ok + be(3) + be(3) + b"dir"), 21: frame(ok + be(3) + b"sub"), 22: frame(ok),
        23: frame(ok + be(10) + b"2026-12-14"), 24: frame(ok), 25: frame(ok + be(0x10007)),
        26: frame(ok + be(50000)), 27: frame(ok + text("Zelvan")), 28: frame(ok + be(100000000)),
        29: frame(ok), 30: frame(ok), 31: frame(ok), 32: frame(ok), 33: frame(ok + be(42)),
        34: frame(ok + be(ord(";"))), 35: frame(ok + be(5) + b"value"), 36: frame(ok),
        37: frame(ok), 38: frame(ok),
        # Upload: CreateFile, OpenFile, three WriteFile blocks, CloseFile.
        39: frame(ok) + frame(ok + be(7)) + frame(ok + be(50000)) * 2 + frame(ok + be(123))
        + frame(ok),
        # Download of 60,000 bytes: OpenFile, LengthFile, two ReadFile blocks, CloseFile.
        40: frame(ok + be(7)) + frame(ok + be(60000)) + frame(ok + be(50000) + b"a" * 50000)
        + frame(ok + be(10000) + b"b" * 10000) + frame(ok),
    }
    for which, data in answers.items():
        write("client", "function_%02d" % which, bytes([which]) + data)
    write("client", "refused_length", bytes([0]) + be(0))
    write("client", "short_answer", bytes([16]) + frame(ok))
    write("client", "oversized_count", bytes([17]) + frame(ok + be(0xFFFFFFF0) + b"abc"))


def catalogue_seeds():
    sample = open(os.path.join(HERE, "..", "..", "installer", "resources", "MenuRes.xml"),
                  encoding="utf-8").read()
    write("catalogue", "sample_utf8.xml", sample.encode("utf-8"))
    write("catalogue", "sample_utf16.xml",
          sample.replace('encoding="utf-8"', 'encoding="utf-16"').encode("utf-16"))
    write("catalogue", "sample_cp1251.xml",
          sample.replace('encoding="utf-8"', 'encoding="windows-1251"').encode("cp1251"))
    write("catalogue", "odd_banners.xml", (
        '<MenuRes><ComboBoxBrend><Item><ComboBoxModel DistrPatch="x" name="m" extra="1"/></Item>'
        '<Item name="A"/><Item name="A"><ComboBoxModel NAME="n"/></Item></ComboBoxBrend>'
        '<BannerList Other="1" TimeShow="3"><Banner a="1" b="2"/><Banner a="1" b="2" c="3"/>'
        '<Banner a="1" b="2" c="3" d="4"/></BannerList><BannerList TimeShow="9"/></MenuRes>'
    ).encode())
    write("catalogue", "no_banners.xml",
          b'<?xml version="1.0"?><MenuRes><ComboBoxBrend/></MenuRes>')
    write("catalogue", "broken.xml", b"<MenuRes><ComboBoxBrend><Item name='a'></MenuRes>")


def le(n):
    return struct.pack("<I", n & 0xFFFFFFFF)


def wide(s):
    return s.encode("utf-16-le") + b"\0\0"


def rapi_answer_seeds():
    """Answer bodies of the Remote API: the first byte is the dialect (0x80: RAPI2) and the
    answer's kind (the low four bits, as rapi_answer_fuzz.cpp numbers them)."""
    r1, r2 = 0x00, 0x80
    opt = lambda b: le(1) + le(len(b)) + le(1) + b
    record = le(0x20) + bytes(24) + le(0) + le(40000) + le(0) + "Orvel.exe".encode("utf-16-le").ljust(520, b"\0")
    seeds = {
        "result_rapi1": (r1 | 0, le(0) + le(0) + le(1)),
        "result_rapi2": (r2 | 0, le(0) + le(1)),
        "hresult_rapi1": (r1 | 0, le(1) + le(0x80070005)),
        "write_rapi2": (r2 | 1, le(0) + le(1) + le(5)),
        "read_rapi1": (r1 | 2, le(0) + le(0) + le(1) + le(3) + b"abc"),
        "open_key_rapi2": (r2 | 3, le(0) + le(0) + le(0x108)),
        "create_key_rapi1": (r1 | 4, le(0) + le(0) + le(0) + le(0x10a) + le(1)),
        "process_rapi1": (r1 | 5, le(0) + le(0) + le(1) + opt(le(1) + le(2) + le(3) + le(4))),
        "process_rapi2": (r2 | 5, le(0) + le(1) + le(1) + le(2) + le(3) + le(4)),
        "listing_rapi1": (r1 | 6, le(0) + le(1) + le(6) + le(0x10) + wide("Orvel")),
        "listing_rapi2": (r2 | 6, le(0) + le(0) + le(0) + le(1) + le(12) + le(0x10) + wide("Orvel")),
        "find_rapi2": (r2 | 7, le(0) + le(0x55) + le(560) + record),
        "query_rapi1": (r1 | 8, le(0) + le(0) + le(0) + opt(le(1)) + opt(wide("ab")) + opt(le(6))),
        "query_rapi2": (r2 | 8, le(0) + le(0) + le(1) + le(6) + wide("ab")),
        "enum_key_rapi1": (r1 | 9, le(0) + le(0) + le(0) + opt(wide("Orvel")) + opt(le(5)) + le(0) + le(0)),
        "enum_key_rapi2": (r2 | 9, le(0) + le(0) + le(5) + "Orvel".encode("utf-16-le")),
        "enum_value_rapi1": (r1 | 10, le(0) + le(0) + le(0) + opt(wide("Path")) + opt(le(4)) + opt(le(1))
                             + opt(wide("ab")) + opt(le(6))),
        "enum_value_rapi2": (r2 | 10, le(0) + le(0) + le(4) + "Path".encode("utf-16-le") + le(1) + le(6) + wide("ab")),
    }
    for name, (kind, body) in seeds.items():
        write("rapi_answer", name, bytes([kind]) + body)


def handshake_seeds():
    def le(n):
        return struct.pack("<I", n & 0xFFFFFFFF)

    def wide(s):
        return s.encode("utf-16-le") + b"\0\0"

    record = (bytes(range(16)) + le(5) + le(1) + le(2) + wide("AB") + le(0x11) + le(0x0a11)
              + le(0) + le(0x22) + le(0x33) + le(9) + b"PocketPC\0" + le(3) + b"MC\0\0"
              + le(1) + bytes(range(1, 9)) + le(0))
    write("handshake", "wm5_info", bytes([0]) + record)
    write("handshake", "wm5_info_extra", bytes([0]) + record + le(3) + b"xyz")
    names = wide("A") + wide("P") + wide("M")
    older = (bytes([0, 0, 0, 0, 4, 0x14, 0xb8, 0x0b, 0x11, 0x0a]) + bytes(6) + le(1) + le(2)
             + le(36) + le(40) + le(44) + names)
    write("handshake", "older_info", bytes([1]) + older)
    write("handshake", "password", bytes([2, 0x5a]) + bytes(b ^ 0x5a for b in wide("1234")))


if __name__ == "__main__":
    server_seeds()
    client_seeds()
    catalogue_seeds()
    rapi_answer_seeds()
    handshake_seeds()
