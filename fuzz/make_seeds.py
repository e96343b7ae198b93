#!/usr/bin/env python3
"""Builds the seed inputs of the fuzz targets from the test material: the
editor's golden cases (map file, posted body, page word), the viewer's
golden cases (map file, page word) and the demo map.  Writes each seed as
fuzz/corpus/<target>/seed-<name>; scripts/fuzz later minimises the corpus.
  fuzz/make_seeds.py"""
import glob
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")


def sections(path):
    """The sections of a golden case file: (kind, name, flags, content)."""
    result = []
    current = None
    with open(path, "rb") as f:
        for raw in f.read().splitlines(keepends=True):
            line = raw.decode("latin-1")
            if line.startswith("--- "):
                words = line[4:].split()
                kind = words[0]
                name = words[1] if kind in ("file", "after", "absent") and len(words) > 1 else ""
                flags = words[2:] if name else words[1:]
                current = [kind, name, flags, ""]
                result.append(current)
            elif current is not None:
                current[3] += line
    out = []
    for kind, name, flags, content in result:
        if "crlf" in flags:
            content = re.sub(r"\r?\n", "\r\n", content)
        if "noeol" in flags:
            content = content[:-2] if content.endswith("\r\n") else content.rstrip("\n")
        out.append((kind, name, flags, content))
    return out


# Values an agent may answer with, as the viewer sees them.
ANSWER_VALUES = ["42", "-3", "12345", "up", "", "2.5e3", "a\tb\r\n",
                 "\"00 FF\"", "U"]


def write_seed(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data.encode("latin-1"))


def editor_seeds():
    for path in sorted(glob.glob(os.path.join(ROOT, "tests/editor/cases/*.case"))):
        parts = sections(path)
        args = next((c.split() for k, n, f, c in parts if k == "args"), [])
        body = None
        for kind, name, flags, content in parts:
            if kind == "body":
                body = content if "raw" in flags else content.replace("\n", "")
        map_file = ""
        if args:
            map_file = next((c for k, n, f, c in parts
                             if k == "file" and n == args[0] + ".csv"), "")
        seed = map_file if args else "--nomap--\n"
        if body is not None:
            seed += "\n--body--\n" + body
            if len(args) > 1:
                seed += "\n--page--\n" + args[1]
        write_seed("fuzz_editor_request", os.path.basename(path)[:-5], seed)


def viewer_seeds():
    cases = glob.glob(os.path.join(ROOT, "tests/viewer/golden*/*.case"))
    for path in sorted(cases):
        parts = sections(path)
        args = next((c.split() for k, n, f, c in parts if k == "args"), [])
        if not args:
            continue
        map_file = next((c for k, n, f, c in parts
                         if k == "file" and n == args[0] + ".csv"), None)
        if map_file is None:
            continue
        seed = map_file
        if len(args) > 1:
            seed += "\n--page--\n" + args[1]
        write_seed("fuzz_viewer_page", os.path.basename(path)[:-5], seed)
        write_seed("fuzz_map_file", os.path.basename(path)[:-5], map_file)
        for line in map_file.splitlines():
            if line.startswith("snmp") and "," in line:
                oid_seed = line[line.index(",") + 1:]
                name = "%s-%s" % (os.path.basename(path)[:-5], line[:line.index(",")])
                write_seed("fuzz_oid_text", name, oid_seed)
                for n, value in enumerate(ANSWER_VALUES):
                    write_seed("fuzz_snmp_answer", "%s-%d" % (name, n),
                               oid_seed + "\n--value--\n" + value)


def demo_seeds():
    path = os.path.join(ROOT, "deploy/demo/demo.csv")
    if not os.path.exists(path):
        return
    with open(path, "rb") as f:
        demo = f.read().decode("latin-1")
    write_seed("fuzz_viewer_page", "demo", demo)
    write_seed("fuzz_map_file", "demo", demo)
    pages = []
    for line in demo.splitlines():
        fields = line.split(",")
        if len(fields) > 1 and fields[0] == fields[1] and fields[0] not in pages:
            pages.append(fields[0])
    for page in pages:
        write_seed("fuzz_viewer_page", "demo-" + page, demo + "\n--page--\n" + page)
    write_seed("fuzz_editor_request", "demo", demo)
    for i, line in enumerate(demo.splitlines()):
        if line.startswith("snmp") and "," in line:
            write_seed("fuzz_oid_text", "demo-%d" % i, line[line.index(",") + 1:])


if __name__ == "__main__":
    editor_seeds()
    viewer_seeds()
    demo_seeds()
