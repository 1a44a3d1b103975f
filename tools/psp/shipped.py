#!/usr/bin/env python3
"""Reads codecs/shipped_codecs.txt for the console build.

Usage: shipped.py LIST folders        prints every shipped codec's folders
       shipped.py LIST header OUT.h   writes shipped_list.h as the host build does
"""
import sys


def codecs(path):
    rows = []
    for line in open(path):
        if not line[:1].islower():
            continue
        fields = line.split()
        if len(fields) < 4:
            sys.exit(f"{path}: a line needs a name, folders, packages and headers: {line.strip()}")
        rows.append((fields[0], fields[1].split(",")))
    return rows


def main():
    rows = codecs(sys.argv[1])
    if sys.argv[2] == "folders":
        print(" ".join(folder for _, folders in rows for folder in folders))
    else:
        text = "// Made by the build from codecs/shipped_codecs.txt.\n#pragma once\n\n"
        text += "".join(f'#include "{folders[0]}/{name}_entry.h"\n' for name, folders in rows)
        text += "\n#define SHIPPED_CODECS(X)" + "".join(f" X({name})" for name, _ in rows) + "\n"
        open(sys.argv[3], "w").write(text)


if __name__ == "__main__":
    main()
