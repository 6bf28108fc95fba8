#!/usr/bin/env python3
"""clang-tidy over the files of a compile database, skipping files already found clean.

    tidy_cached.py BUILD_DIR REGEX [LOG]

A file is checked again unless a clean result is on record for exactly what
clang-tidy would see: the file with every header it includes (preprocessed with
comments kept, so NOLINT markers count), its compile flags, the clang-tidy
version and every .clang-tidy of the repository. Paths under the repository are
written relative before hashing, so a fresh clone in another folder finds the
same records. Only clean results are recorded; a file with findings is checked
on every run. The record folder is $QUORVIX_LINT_CACHE, by default
$XDG_CACHE_HOME/quorvix-lint (~/.cache/quorvix-lint); records unused for 30 days
are removed.

Exit status 0 when every file is clean, 1 otherwise (findings in LOG, default
BUILD_DIR/clang-tidy.log).
"""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import time

TIDY = "clang-tidy-14"
PREPROCESSOR = "clang++-14"
MAX_AGE = 30 * 24 * 3600


def cache_dir():
    if os.environ.get("QUORVIX_LINT_CACHE"):
        return os.environ["QUORVIX_LINT_CACHE"]
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "quorvix-lint")


def arguments(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def preprocess_command(entry):
    """The compile command turned into a preprocessor run that keeps comments."""
    args = arguments(entry)[1:]
    out, skip = [PREPROCESSOR], False
    for a in args:
        if skip:
            skip = False
            continue
        if a == "-o":
            skip = True
            continue
        if a in ("-c", "-Werror") or a.startswith("-o"):
            continue
        out.append(a)
    return out + ["-E", "-C", "-w", "-Wno-unknown-warning-option"]


def fingerprint(entry, root, common):
    """Hash of what clang-tidy sees for this entry; None when preprocessing fails."""
    run = subprocess.run(preprocess_command(entry), cwd=entry["directory"], capture_output=True)
    if run.returncode != 0:
        return None
    h = hashlib.sha256(common)
    rel = lambda b: b.replace(root.encode(), b"<root>")
    h.update(rel(" ".join(arguments(entry)[1:]).encode()))
    h.update(b"\0")
    h.update(rel(entry["file"].encode()))
    h.update(b"\0")
    h.update(rel(run.stdout))
    return h.hexdigest()


def check(entry, build, root, common, records):
    key = fingerprint(entry, root, common)
    record = os.path.join(records, key) if key else None
    if record and os.path.exists(record):
        os.utime(record)
        return entry["file"], True, "", True
    run = subprocess.run([TIDY, "-p", build, "--quiet", entry["file"]], capture_output=True, text=True)
    clean = run.returncode == 0 and not re.search(r"(warning|error):", run.stdout)
    if clean and record:
        tmp = f"{record}.{os.getpid()}.tmp"
        with open(tmp, "w"):
            pass
        os.replace(tmp, record)
    return entry["file"], clean, run.stdout + run.stderr, False


def main():
    build, pattern = sys.argv[1], re.compile(sys.argv[2])
    log_path = sys.argv[3] if len(sys.argv) > 3 else os.path.join(build, "clang-tidy.log")
    root = os.path.realpath(os.getcwd())
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = [e for e in json.load(f) if pattern.search(e["file"])]

    version = subprocess.run([TIDY, "--version"], capture_output=True).stdout
    version += subprocess.run([PREPROCESSOR, "--version"], capture_output=True).stdout
    configs = subprocess.run(["git", "ls-files", "*.clang-tidy", ".clang-tidy"], capture_output=True, text=True)
    common = version
    for name in sorted(set(configs.stdout.split())):
        with open(name, "rb") as f:
            common += name.encode() + b"\0" + f.read()

    records = cache_dir()
    os.makedirs(records, exist_ok=True)
    now = time.time()
    for name in os.listdir(records):
        path = os.path.join(records, name)
        try:
            if now - os.path.getmtime(path) > MAX_AGE:
                os.remove(path)
        except OSError:
            pass

    failed, reused = [], 0
    with open(log_path, "w") as log, concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        for name, clean, output, cached in pool.map(lambda e: check(e, build, root, common, records), entries):
            reused += cached
            if output:
                log.write(f"== {name}\n{output}\n")
            if not clean:
                failed.append(name)
    print(f"lint: clang-tidy checked {len(entries) - reused} files, {reused} unchanged since a clean run")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
