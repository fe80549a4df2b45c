#!/usr/bin/env python3
"""The rqvel package as installed (cmake --install, component station, into a temporary
prefix): every relative link of an installed manual leads to an installed file, and the man
page rqvel(1) describes every option `rqvel --help` lists.

usage: installed_docs_test.py BUILD_DIR"""
import gzip
import pathlib
import re
import subprocess
import sys
import tempfile


def broken_links(doc_dir):
    broken = set()
    for manual in sorted(doc_dir.glob("*.md")):
        for target in re.findall(r"\]\(([^)\s]+)\)", manual.read_text()):
            path = target.split("#", 1)[0]
            if not path or re.match(r"[a-z]+:", path):
                continue
            if not (manual.parent / path).exists():
                broken.add("%s: %s" % (manual.name, target))
    return sorted(broken)


def options_missing_from_man_page(prefix):
    help_text = subprocess.run([str(prefix / "bin/rqvel"), "--help"], capture_output=True, text=True).stdout
    page = gzip.decompress((prefix / "share/man/man1/rqvel.1.gz").read_bytes()).decode()
    page = page.replace("\\-", "-")
    return [o for o in sorted(set(re.findall(r"--[a-z][a-z-]+", help_text))) if o not in page]


def main():
    build = pathlib.Path(sys.argv[1])
    with tempfile.TemporaryDirectory() as tmp:
        prefix = pathlib.Path(tmp)
        subprocess.run(["cmake", "--install", str(build), "--component", "station", "--prefix", str(prefix)],
                       check=True, stdout=subprocess.DEVNULL)
        faults = ["broken link in the installed manuals: " + b for b in broken_links(prefix / "share/doc/rqvel")]
        faults += ["rqvel(1) does not describe " + o for o in options_missing_from_man_page(prefix)]
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
