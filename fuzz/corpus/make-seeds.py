#!/usr/bin/env python3
"""Makes the seed corpus of the Ogg reader and component fuzz targets from the committed fixtures: each seed
is a fixture's first pages (its headers and the first data pages) and its last page, whole pages only, at
most 12 KiB (16 KiB for the raw RGB files, whose frames take a page of 14 KiB each), so that the targets
start from every kind of stream with the end of the file in sight.

Usage: fuzz/corpus/make-seeds.py   (writes fuzz/corpus/ogg/<fixture>)"""
import pathlib
import struct

here = pathlib.Path(__file__).resolve().parent
fixtures = here.parent.parent / "tests" / "fixtures"


def pages(data):
    at = 0
    while at + 27 <= len(data):
        if data[at:at + 4] != b"OggS":
            at += 1
            continue
        segments = data[at + 26]
        size = 27 + segments + sum(data[at + 27:at + 27 + segments])
        yield data[at:at + size]
        at += size


out = here / "ogg"
out.mkdir(exist_ok=True)
for fixture in sorted(p for pattern in ("*.ogg", "*.ogm", "*.opus", "*.oga", "*.spx") for p in fixtures.glob(pattern)):
    all_pages = list(pages(fixture.read_bytes()))
    limit = 16384 if "rgb" in fixture.name else 12288
    last = all_pages[-1]
    room = limit - len(last) if len(last) <= limit // 4 else limit
    seed = b""
    for page in all_pages[:-1]:
        if len(seed) + len(page) > room:
            break
        seed += page
    if len(seed) + len(last) <= limit:
        seed += last
    (out / fixture.name).write_bytes(seed)
