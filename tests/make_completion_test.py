#!/usr/bin/env python3
"""make_completion_test.py MAKE_COMPLETION: the completion maker reads the flags of --help texts
laid out in each way the programs write them (Qt's, vastrel-cli's with its value after one blank
or its text on the next line), so that a flag added to a help is completed without more work."""

import importlib.machinery
import importlib.util
import sys

loader = importlib.machinery.SourceFileLoader("make_completion", sys.argv[1])
spec = importlib.util.spec_from_loader("make_completion", loader)
make_completion = importlib.util.module_from_spec(spec)
loader.exec_module(make_completion)

CASES = [
    ("Qt's", "  -h, --help     Show this help and end.",
     (["-h", "--help"], None, "Show this help and end.")),
    ("no letter", "      --use             Always unzip", (["--use"], None, "Always unzip")),
    ("a value", "  -j, --jobs N          run up to N", (["-j", "--jobs"], "N", "run up to N")),
    ("choices", "  --replace ask|yes|no  answer", (["--replace"], "ask|yes|no", "answer")),
    ("one blank before the text", "      --files-from FILE only the archives",
     (["--files-from"], "FILE", "only the archives")),
    ("a digit for a letter", "  -0, --null            the names end with a NUL",
     (["-0", "--null"], None, "the names end with a NUL")),
    ("a value with a slash", "      --shard K/N       only shard K of N",
     (["--shard"], "K/N", "only shard K of N")),
]


def main():
    failures = 0
    for name, line, want in CASES:
        got = make_completion.options(line)
        if got != [want]:
            print(f"{name}: {line!r} gives {got}, not {[want]}")
            failures += 1
    # The text of a long flag on the next line; prose and Qt's "Arguments:" lines are no flags.
    text = ("Usage: x [FOLDER]\n\n  --password-file FILE\n                    the password\n"
            "Exit codes: 0 every mission\n\nArguments:\n  FOLDER   the folder\n")
    got = make_completion.options(text)
    if got != [(["--password-file"], "FILE", "the password")]:
        print(f"next-line text: {got}")
        failures += 1
    bash = make_completion.bash("vastrel-cli", got, True)
    for wanted in ("--password-file) _filedir; return ;;", "complete -F _vastrel_cli vastrel-cli"):
        if wanted not in bash:
            print(f"bash completion lacks {wanted!r}")
            failures += 1
    if failures:
        sys.exit(1)
    print("make_completion: ok")


if __name__ == "__main__":
    main()
