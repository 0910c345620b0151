#!/usr/bin/env python3
"""cli_parallel_test.py VASTREL_CLI LIBRARY DESCRIBER [WINDOWS_DESCRIBER]: missions side by side.

For each folder of a table, two copies are run, one with --jobs 1 and one with --jobs 8, and
everything is compared: the exit code, the JSON lines, standard error and every file left in the
folder, byte for byte. The describer is wrapped so that it notes which missions run at once: the
runs at 8 must really overlap, and never two missions whose cellgroups files are one. With
WINDOWS_DESCRIBER (and Wine) one more row runs a Windows describer through Wine, in one prefix.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading

cli, library, describer = map(os.path.abspath, sys.argv[1:4])
windows_describer = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
work = tempfile.mkdtemp(prefix="cli-parallel-")


def fail(message):
    print("cli parallel: " + message, file=sys.stderr)
    sys.exit(1)


def scene(*cells):
    text = 'entity worldspawn\n  message = "m"\nend\n'
    for target, levels in cells:
        text += f'entity cell_room\n  targetname = "{target}"\n  multilevels = {levels}\nend\n'
    return text.encode()


def archive(folder, name, members, password=None):
    """Packs members (path inside the archive -> bytes) into folder/name with Info-ZIP's zip."""
    stage = tempfile.mkdtemp(dir=work)
    for path, data in members.items():
        full = os.path.join(os.fsencode(stage), os.fsencode(path))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
    args = ["zip", "-q", "-X", "-D"] + (["-P", password] if password else [])
    # The password of a test archive is no secret; the program itself reads it from a file.
    subprocess.run(args + [os.path.join(os.fsencode(folder), os.fsencode(name))] +
                   [os.fsencode(p) for p in members], cwd=stage, check=True)
    shutil.rmtree(stage)


def plain(folder):
    for i in range(12):
        archive(folder, f"M{i:02}.zip", {f"M{i:02}.scn": scene((f"Room {i}", 1), ("Roof", 2))})


def heavy(folder):
    # Scenes that keep a describer busy for a while, so that runs at once are seen.
    for i in range(12):
        cells = [(f"Room {i} {n}", n % 3) for n in range(20000)]
        archive(folder, f"H{i:02}.zip", {f"H{i:02}.scn": scene(*cells)})


def same_file(folder):
    # Three names of one cellgroups file between others: the last one's file stands at the end.
    for name, target in [("Raid", "a"), ("Other", "o"), ("RAID", "b"), ("Third", "t"),
                         ("raid", "c")]:
        archive(folder, f"{name}.zip", {f"{name}.scn": scene((target, 1))})
    archive(folder, "\xd6l.zip".encode("latin-1").decode("utf-8", "surrogateescape"),
            {"\xd6l.scn".encode("latin-1").decode("utf-8", "surrogateescape"): scene(("x", 1))})
    archive(folder, "\u00d6L.zip", {"\u00d6L.scn": scene(("upper", 1))})
    archive(folder, "\u00f6l.zip", {"\u00f6l.scn": scene(("lower", 1))})


def carried_and_failing(folder):
    own = b"{\r\nOwn\t\t\tOwn\r\n}\r\n"
    for i in range(4):
        archive(folder, f"Kept{i}.zip", {f"Kept{i}.scn": scene(("New", 1)),
                                         f"maps/cellgroups_Kept{i}.dat": own})
    archive(folder, "NoScene.zip", {"readme.txt": b"nothing"})
    archive(folder, "BadScene.zip", {"BadScene.scn": b"entity cell_x\n  targetname = \"x\n"})
    with open(os.path.join(folder, "Broken.zip"), "wb") as f:
        f.write(b"PK\x03\x04 not an archive")
    with open(os.path.join(folder, "cellgroups_badscene.dat"), "wb") as f:
        f.write(own)
    archive(folder, "Two Scenes & $x.zip", {"a/Two Scenes & $x.scn": scene(("First", 1)),
                                            "b/Two Scenes & $x.scn": scene(("Second", 1)),
                                            "cellgroups_Two Scenes & $x.dat": own})
    with open(os.path.join(folder, "cellgroups_two scenes & $x.dat"), "wb") as f:
        f.write(b"{\r\nMine\t\t\tMine\r\n}\r\n")
    for i in range(6):
        archive(folder, f"Z{i}.zip", {f"Z{i}.scn": scene((f"Z {i}", 0))})


def encrypted(folder):
    for i in range(6):
        archive(folder, f"Locked{i}.zip", {f"Locked{i}.scn": scene((f"L{i}", 1))},
                password="vastrel" if i % 3 else "other")
        archive(folder, f"Open{i}.zip", {f"Open{i}.scn": scene((f"O{i}", 1))})


PASSWORD = os.path.join(work, "password")
EMPTY = os.path.join(work, "empty")
ROWS = [
    ("plain missions", plain, []),
    ("names of one cellgroups file", same_file, []),
    ("carried files, failures, the overwrite question", carried_and_failing, ["--replace", "no"]),
    ("the same, --ignore, overwrite yes", carried_and_failing, ["--ignore", "--replace", "yes"]),
    ("encrypted, a password file", encrypted, ["--password-file", PASSWORD]),
    ("encrypted, no password", encrypted, ["--password-file", EMPTY]),
]

# Notes each mission's start and end, so that the test sees which ran at once.
WRAPPER = """#!/bin/sh
echo "start $3" >>"{log}"
sleep 0.05
"{real}" "$@"
code=$?
echo "end $3" >>"{log}"
exit $code
"""


def lay_program(folder, real, wrapped):
    """The program's folder; the describer wrapped unless it is a Windows program, which the
    program must see as one to run it through Wine. Gives the program and the log's path."""
    os.makedirs(folder)
    shutil.copy(cli, os.path.join(folder, "vastrel-cli"))
    shutil.copy(library, os.path.join(folder, "Kelt_Unzip32.dll"))
    log = os.path.join(folder, "describer.log")
    if not wrapped:
        shutil.copy(real, os.path.join(folder, "morvath.exe"))
        return os.path.join(folder, "vastrel-cli"), None
    with open(os.path.join(folder, "morvath.exe"), "w") as f:
        f.write(WRAPPER.format(log=log, real=real))
    os.chmod(os.path.join(folder, "morvath.exe"), 0o755)
    return os.path.join(folder, "vastrel-cli"), log


def contents(folder):
    files = {}
    for name in sorted(os.listdir(os.fsencode(folder))):
        with open(os.path.join(os.fsencode(folder), name), "rb") as f:
            files[name] = f.read()
    return files


def windows_describers():
    """The live processes of the Windows describer (Wine shows its Windows path)."""
    count = 0
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"morvath.exe\0--describe" in f.read().replace(b"\\", b"/"):
                    count += 1
        except OSError:
            pass
    return count


class Watch(threading.Thread):
    """Counts the Windows describers at work, now and then, while a run goes on."""

    def __init__(self):
        super().__init__()
        self.most, self.done = 0, threading.Event()
        self.start()

    def run(self):
        while not self.done.wait(0.01):
            self.most = max(self.most, windows_describers())

    def stop(self):
        self.done.set()
        self.join()
        return self.most


def overlap(log):
    """The most missions at work at once, and the pairs of one cellgroups file that overlapped."""
    running, most, clashes = set(), 0, []
    with open(log, "rb") as f:
        for line in f.read().decode("utf-8", "surrogateescape").splitlines():
            what, scene_name = line.split(" ", 1)
            key = scene_name.casefold()
            if what == "start":
                clashes += [(scene_name, other) for other in running if other.casefold() == key]
                running.add(scene_name)
                most = max(most, len(running))
            else:
                running.discard(scene_name)
    return most, clashes


def comparable(out):
    """The JSON lines without what differs by right: the times, and the jobs asked for."""
    lines = []
    for line in out.splitlines():
        record = json.loads(line)
        record.pop("seconds", None)
        record.get("options", {}).pop("jobs", None)
        lines.append(json.dumps(record, ensure_ascii=False).encode("utf-8", "surrogateescape"))
    return b"\n".join(lines)


def run_row(name, lay, args, real, wrapped=True):
    # One folder, copied: both runs start from the same bytes.
    laid = os.path.join(work, name)
    os.makedirs(laid)
    lay(laid)
    results = []
    for jobs in (1, 8):
        # The same paths for both runs: the overwrite question names the file by its path.
        base = os.path.join(work, "run")
        shutil.rmtree(base, ignore_errors=True)
        program, log = lay_program(os.path.join(base, "program"), real, wrapped)
        folder = os.path.join(base, "missions")
        shutil.copytree(os.fsencode(laid), os.fsencode(folder))
        watch = None if log else Watch()
        done = subprocess.run([program, "--json", "-j", str(jobs), *args, folder], cwd=base,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        if watch and watch.stop() < 2 and jobs == 8:
            fail(f"{name}: at --jobs 8 no two Windows describers were ever seen at once")
        results.append((done.returncode, done.stdout, done.stderr, contents(folder)))
        for line in done.stdout.splitlines():
            json.loads(line)
        if not log:
            continue
        most, clashes = overlap(log)
        if clashes:
            fail(f"{name}: missions of one cellgroups file ran at once: {clashes}")
        if jobs == 8 and most < 2:
            fail(f"{name}: at --jobs 8 no two missions ever ran at once")
    (code1, out1, err1, files1), (code8, out8, err8, files8) = results
    out1, out8 = comparable(out1), comparable(out8)
    if code1 != code8:
        fail(f"{name}: exit code {code1} at 1, {code8} at 8; standard error:\n{err1.decode()}\n"
             f"---\n{err8.decode()}\nJSON:\n{out1.decode()}\n---\n{out8.decode()}")
    if out1 != out8:
        fail(f"{name}: the JSON differs:\n{out1.decode()}\n---\n{out8.decode()}")
    if err1 != err8:
        fail(f"{name}: standard error differs:\n{err1.decode()}\n---\n{err8.decode()}")
    if files1 != files8:
        fail(f"{name}: the folders differ: {sorted(files1)} / {sorted(files8)}: " +
             str([n for n in files1 if files1.get(n) != files8.get(n)]))
    print(f"cli parallel: {name}: the same at 1 and at 8 (exit code {code1})")


try:
    with open(PASSWORD, "w") as f:
        f.write("vastrel\n")
    open(EMPTY, "w").close()
    for name, lay, args in ROWS:
        run_row(name, lay, args, describer)
    wine = shutil.which("wine") or shutil.which("wine64")
    if windows_describer and wine and os.environ.get("WINEPREFIX"):
        # Wine tells on standard error that it makes a new prefix, in whichever run comes first:
        # one mission first, not compared, makes it.
        program, _ = lay_program(os.path.join(work, "warm-up"), windows_describer, False)
        warm = os.path.join(work, "warm-up", "missions")
        os.makedirs(warm)
        archive(warm, "W.zip", {"W.scn": scene(("w", 1))})
        subprocess.run([program, warm], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
        run_row("a Windows describer through Wine", heavy, [], windows_describer, False)
finally:
    shutil.rmtree(work, ignore_errors=True)
print("cli parallel: ok")
