#!/usr/bin/env python3
"""Builds the manifests of the install shapes from real source files of this machine.

Snippets are cut at line ends from C headers (the collection) and Python sources (the
packets), 1 to 6 KB each.  The collection is 60 topic files holding about TEXT_MB of text
each shape; a packet's members go to the 60 topic files in turn.

make-shapes.py OUTDIR COLLECTION_TEXT_MB... --packets N...
writes OUTDIR/pool/*.PAS, OUTDIR/coll-MB/TOPIC.manifest and OUTDIR/packet-N.manifest.
"""
import glob
import os
import random
import sys

TOPICS = 60
# The installer's topic files, and one more it does not know (titled UNKNOWN TITLE).
NAMES = ("ANSI ARCHIVES CHARS CMDLINE COLOR COMM COPYMOVE CRC CRT CURSOR DATATYPE DATETIME "
         "DELPHI DESQVIEW DIRS DOS DRIVES EGAVGA ENCRYPT ENTRY EXEC FAQ FILES FINDREPL GRAPHICS "
         "HARDWARE INTERRUP ISR JOYSTICK KEYBOARD MAIL MATH MEMORY MENU MISC MOUSE NETWORK "
         "NUMBERS OOP PARSING POINTERS PRINTING RECORDS REDIRECT SAVESCRN SCREEN SCROLL SORTING "
         "SOUND STREAMS STRINGS TEXTEDIT TEXTFILE TEXTWNDW TIMING TSR TURTLE TUTOR UNITINFO "
         "OTHER").split()
TOPIC_FILES = [n + ".QIB" for n in NAMES]


def snippets(paths, rng, low, high, limit_bytes):
    out, chunk, size = [], [], 0
    target = rng.randint(low, high)
    total = 0
    for path in paths:
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            continue
        for line in data.replace(b"\x1a", b" ").splitlines(keepends=True):
            chunk.append(line)
            size += len(line)
            if size >= target:
                out.append(b"".join(chunk))
                total += size
                chunk, size = [], 0
                target = rng.randint(low, high)
                if total >= limit_bytes:
                    return out
    return out


def write_pool(outdir, prefix, texts):
    names = []
    os.makedirs(os.path.join(outdir, "pool"), exist_ok=True)
    for i, t in enumerate(texts):
        name = "%s%06d.PAS" % (prefix, i)
        with open(os.path.join(outdir, "pool", name), "wb") as f:
            f.write(t)
        names.append(name)
    return names


def record(up, name, topic, subject):
    return "file: %s/pool/%s\ntopic: %s\nsubject: %s\ndate: 1997-11-20 12:00:00\n\n" % (
        up, name, topic, subject)


def main():
    args = sys.argv[1:]
    outdir = args[0]
    split = args.index("--packets")
    text_mbs = [int(a) for a in args[1:split]]
    packets = [int(a) for a in args[split + 1:]]
    rng = random.Random(1997)
    headers = sorted(glob.glob("/usr/include/**/*.h", recursive=True))
    pythons = sorted(glob.glob("/usr/lib/python3*/**/*.py", recursive=True))
    coll = write_pool(outdir, "H", snippets(headers, rng, 1000, 6000, 90 << 20))
    pkt = write_pool(outdir, "P", snippets(pythons, rng, 1000, 4000, 40 << 20))
    sizes = {n: os.path.getsize(os.path.join(outdir, "pool", n)) for n in coll}
    for mb in text_mbs:
        d = os.path.join(outdir, "coll-%d" % mb)
        os.makedirs(d, exist_ok=True)
        per_topic = (mb << 20) // TOPICS
        for t in range(TOPICS):
            # Each topic file takes the pool from its own starting point, wrapping round.
            at = t * len(coll) // TOPICS
            taken, used = [], 0
            while used < per_topic and len(taken) < len(coll):
                name = coll[(at + len(taken)) % len(coll)]
                taken.append(name)
                used += sizes[name]
            with open(os.path.join(d, TOPIC_FILES[t] + ".manifest"), "w") as m:
                m.write("title: TOPIC %02d\n\n" % t)
                for i, name in enumerate(taken):
                    m.write(record("..", name, TOPIC_FILES[t], "Snippet %d" % i))
    for n in packets:
        with open(os.path.join(outdir, "packet-%d.manifest" % n), "w") as m:
            m.write("title: QUIB FILES AFTER : 11/30/97\n\n")
            for i in range(n):
                m.write(record(".", pkt[i], TOPIC_FILES[i % TOPICS], "New %d" % i))


main()
