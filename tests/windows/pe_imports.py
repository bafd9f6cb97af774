#!/usr/bin/env python3
"""The DLLs a Windows program names in its import tables, one per line:
"start NAME" for those the system loads before the program runs, "delay
NAME" for those loaded on their first use.  Standard library only.

    pe_imports.py FILE.exe
"""
import struct
import sys


def main(path):
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        sys.exit(f"{path}: not a PE image")
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    table = optional + optional_size
    spans = []
    for i in range(sections):
        at = table + 40 * i
        size, address, raw_size, raw = struct.unpack_from("<IIII", data, at + 8)
        spans.append((address, max(size, raw_size), raw))

    def offset(rva):
        for address, size, raw in spans:
            if address <= rva < address + size:
                return raw + rva - address
        raise ValueError(f"address {rva:#x} outside every section")

    def name_at(rva):
        start = offset(rva)
        return data[start:data.index(b"\0", start)].decode("ascii")

    def directory(index):
        return struct.unpack_from("<II", data, directories + 8 * index)

    def names_in(index, name_field, size):
        """The DLL names of a directory's descriptors, up to the empty one."""
        rva, _ = directory(index)
        at = offset(rva) if rva else None
        while at is not None:
            name = struct.unpack_from("<I", data, at + name_field)[0]
            if name == 0:
                return
            yield name_at(name)
            at += size

    for name in names_in(1, 12, 20):
        print("start", name)
    names = list(names_in(13, 4, 32))
    if not directory(13)[0]:
        # GNU ld leaves the directory empty: the descriptors (attributes 1,
        # then the addresses of the name, the module handle, the address and
        # name tables) are found where they lie.
        for address, size, raw in spans:
            for at in range(raw, min(raw + size, len(data)) - 32, 4):
                fields = struct.unpack_from("<8I", data, at)
                if fields[0] != 1 or fields[5] or fields[6]:
                    continue
                try:
                    name = name_at(fields[1])
                    for rva in fields[2:5]:
                        offset(rva)
                except (ValueError, UnicodeDecodeError):
                    continue
                if name.lower().endswith(".dll") and name not in names:
                    names.append(name)
    for name in names:
        print("delay", name)


if __name__ == "__main__":
    main(sys.argv[1])
