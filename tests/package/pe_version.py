#!/usr/bin/python3
"""Prints the version resource of a Windows PE file, one NAME=VALUE a line: the fixed
file and product versions (FixedFileVersion, FixedProductVersion, FixedFileType) and every
string of its string tables (FileVersion, ProductVersion, FileDescription, ...). Exit
status 1 when the file has no version resource. Reads the file with pefile."""
import sys

import pefile


def dotted(ms, ls):
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def main(path):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    if not getattr(pe, "VS_FIXEDFILEINFO", None):
        print(f"{path}: no version resource", file=sys.stderr)
        return 1
    fixed = pe.VS_FIXEDFILEINFO[0]
    print("FixedFileVersion=" + dotted(fixed.FileVersionMS, fixed.FileVersionLS))
    print("FixedProductVersion=" + dotted(fixed.ProductVersionMS, fixed.ProductVersionLS))
    print(f"FixedFileType={fixed.FileType}")
    for info in pe.FileInfo[0]:
        if info.Key != b"StringFileInfo":
            continue
        for table in info.StringTable:
            for name, value in table.entries.items():
                print(f"{name.decode()}={value.decode()}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
