#!/usr/bin/env python3
"""cli_batch_test.py VASTREL_CLI LIBRARY DESCRIBER HANGING: vastrel-cli as a batch engine.

A read-only FOLDER exported with --output (run as a user who may not write it, when the test
runs as root), an unlistable FOLDER (exit 2), shards whose union is byte for byte one whole run,
--files-from from a file, standard input and NUL-ended, --json-file whole even after Ctrl+C, exit
4 for standard output on a full disk or a closed pipe, and -q silent on success.
"""
import hashlib
import json
import os
import pwd
import shutil
import signal
import sqlite3
import stat
import subprocess
import sys
import tempfile
import time

cli, library, describer, hanging = map(os.path.abspath, sys.argv[1:5])
work = tempfile.mkdtemp(prefix="cli-batch-")
os.chmod(work, 0o755)
ROOT = os.geteuid() == 0


def fail(message):
    print("cli batch: " + message, file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def scene(*targets):
    text = ""
    for target in targets:
        text += f'entity cell_room\n  targetname = "{target}"\n  multilevels = 1\nend\n'
    return text.encode()


def archive(folder, name, members):
    stage = tempfile.mkdtemp(dir=work)
    for path, data in members.items():
        with open(os.path.join(stage, path), "wb") as f:
            f.write(data)
    subprocess.run(["zip", "-q", "-X", os.path.join(folder, name), *members], cwd=stage,
                   check=True)
    shutil.rmtree(stage)


def lay_program(folder, morvath=describer):
    os.makedirs(folder)
    for source, name in [(cli, "vastrel-cli"), (library, "Kelt_Unzip32.dll"),
                         (morvath, "morvath.exe")]:
        shutil.copy(source, os.path.join(folder, name))
    return os.path.join(folder, "vastrel-cli")


def missions_folder(name, count=40):
    folder = os.path.join(work, name)
    os.makedirs(folder)
    for i in range(count):
        archive(folder, f"M{i:02}.zip", {f"M{i:02}.scn": scene(f"Room {i}", "Roof")})
    # Names of one cellgroups file, a carried file, a failing mission.
    archive(folder, "Raid.zip", {"Raid.scn": scene("a")})
    archive(folder, "RAID.zip", {"RAID.scn": scene("b")})
    archive(folder, "Kept.zip", {"Kept.scn": scene("new"),
                                 "cellgroups_Kept.dat": b"{\r\nOwn\t\t\tOwn\r\n}\r\n"})
    archive(folder, "NoScene.zip", {"readme.txt": b"x"})
    return folder


def snapshot(folder):
    """Every entry with its kind, mode, size, times and bytes."""
    seen = {}
    for base, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(base, name)
            info = os.lstat(path)
            data = open(path, "rb").read() if stat.S_ISREG(info.st_mode) else None
            seen[os.path.relpath(path, folder)] = (info.st_mode, info.st_size, info.st_mtime_ns,
                                                   data)
    return seen


def files_of(folder):
    return {n: open(os.path.join(folder, n), "rb").read() for n in os.listdir(folder)
            if n.startswith("cellgroups_")}


def as_nobody():
    user = pwd.getpwnam("nobody")

    def drop():
        os.setgroups([])
        os.setgid(user.pw_gid)
        os.setuid(user.pw_uid)
    return drop


def run(program, *args, stdin=subprocess.DEVNULL, stdout=None, user=None, input_bytes=None):
    """Gives (exit code, standard output, standard error) of a run from `work`."""
    out = stdout if stdout is not None else tempfile.TemporaryFile(dir=work)
    err = tempfile.TemporaryFile(dir=work)
    if input_bytes is not None:
        stdin = tempfile.TemporaryFile(dir=work)
        stdin.write(input_bytes)
        stdin.seek(0)
    done = subprocess.run([program, *args], cwd=work, stdin=stdin, stdout=out, stderr=err,
                          preexec_fn=user, timeout=180)
    texts = []
    for f in ([out] if stdout is None else []) + [err]:
        f.seek(0)
        texts.append(f.read().decode("utf-8", "surrogateescape"))
    if stdout is not None:
        texts.insert(0, "")
    return done.returncode, texts[0], texts[1]


def mission_records(out):
    records = [json.loads(line) for line in out.splitlines()]
    check(records[0]["record"] == "header" and records[-1]["record"] == "summary",
          f"records: {out!r}")
    for record in records[1:-1]:
        record.pop("seconds")
    return records[0], records[1:-1], records[-1]


def output_and_read_only_folder(program):
    folder = missions_folder("read-only")
    # The same run in place: what --output must give.
    in_place = os.path.join(work, "in-place")
    shutil.copytree(folder, in_place)
    code, out, _ = run(program, "--json", in_place)
    check(code == 1, f"in place: exit code {code}")
    want = files_of(in_place)
    _, want_missions, _ = mission_records(out)
    out_dir = os.path.join(work, "out")
    os.makedirs(out_dir)
    before = snapshot(folder)
    user = None
    if ROOT:
        # Root may write anywhere: a user who may only read FOLDER proves it is only read.
        os.chmod(folder, 0o555)
        for name in os.listdir(folder):
            os.chmod(os.path.join(folder, name), 0o444)
        shutil.chown(out_dir, "nobody")
        user = as_nobody()
        before = snapshot(folder)
    code, out, err = run(program, "--json", "-o", out_dir, folder, user=user)
    check(code == 1, f"--output: exit code {code}, stderr {err}")
    check(snapshot(folder) == before, "FOLDER changed")
    check(files_of(out_dir) == want, f"--output holds {sorted(files_of(out_dir))}, not {sorted(want)}")
    check(sorted(os.listdir(out_dir)) == sorted(want), f"--output holds {os.listdir(out_dir)}")
    header, missions, _ = mission_records(out)
    check(header["folder"] == folder + "/" and header["output"] == out_dir + "/", f"{header}")
    check(missions == want_missions, "the JSON of --output differs from the run in place")
    # The decisions read the output: Kept's file is found there and kept, the others too.
    code, out, _ = run(program, "--json", "--output", out_dir, folder, user=user)
    _, again, _ = mission_records(out)
    check({m["mission"]: m["result"] for m in again if m["mission"] != "NoScene"} ==
          {m["mission"]: "kept" for m in again if m["mission"] != "NoScene"},
          f"a second run: {again}")
    # --work-dir: the work folders elsewhere, nothing left there.
    work_dir = os.path.join(work, "work-dir")
    os.makedirs(work_dir)
    if ROOT:
        shutil.chown(work_dir, "nobody")
    code, _, err = run(program, "--ignore", "-o", out_dir, "--work-dir", work_dir, folder,
                       user=user)
    check(code == 1 and os.listdir(work_dir) == [], f"--work-dir: {code} {os.listdir(work_dir)}")
    got = files_of(out_dir)
    check(got["cellgroups_kept.dat"] == b"{\r\nnew\t\t\tnew\r\n}\r\n" and
          sorted(os.listdir(out_dir)) == sorted(want), f"--work-dir: {sorted(os.listdir(out_dir))}")
    return folder, want, want_missions


def unlistable_folder(program):
    if not ROOT:
        print("cli batch: not root, the unlistable FOLDER is not tried")
        return
    folder = os.path.join(work, "closed")
    os.makedirs(folder)
    os.chmod(folder, 0o311)
    code, out, err = run(program, "--json", folder, user=as_nobody())
    check(code == 2 and out == "", f"unlistable FOLDER: exit code {code}, output {out!r}")
    check(err.startswith(f"vastrel-cli: cannot read FOLDER {folder}: Permission denied\n"),
          f"unlistable FOLDER: {err!r}")


def shards(program, folder, want, want_missions):
    out_dir = os.path.join(work, "shards")
    os.makedirs(out_dir)
    seen = []
    for k in range(4):
        code, out, _ = run(program, "--json", "--shard", f"{k}/4", "-o", out_dir, folder)
        header, missions, summary = mission_records(out)
        check(header["shard"] == {"index": k, "count": 4}, f"{header}")
        check(summary["missions"] == len(missions), f"{summary}")
        seen += missions
    check(files_of(out_dir) == want, "the union of the shards differs from one whole run")
    check(sorted(seen, key=lambda m: m["position"]) == want_missions,
          "the shards' mission records differ from one whole run's")
    # Names of one cellgroups file share a shard.
    for k in range(4):
        _, out, _ = run(program, "--json", "--shard", f"{k}/4", "-o", out_dir, folder)
        names = {m["mission"] for m in mission_records(out)[1]}
        check(("Raid" in names) == ("RAID" in names), f"shard {k}: {sorted(names)}")


def files_from(program, folder):
    out_dir = os.path.join(work, "files-from")
    os.makedirs(out_dir)
    with open(os.path.join(work, "list"), "w") as f:
        f.write("M03.zip\r\nm01.ZIP\n\nGone.zip\n")
    for args, input_bytes in [(["--files-from", "list"], None),
                              (["--files-from", "-"], b"M03.zip\nm01.ZIP\nGone.zip\n"),
                              (["-0", "--files-from", "-"], b"M03.zip\0m01.ZIP\0Gone.zip\0")]:
        code, out, err = run(program, "--json", "--ignore", "-o", out_dir, *args, folder,
                             input_bytes=input_bytes)
        _, missions, _ = mission_records(out)
        got = [(m["position"], m["mission"], m["result"]) for m in missions]
        check(got == [(3, "M01", "written"), (5, "M03", "written"), (None, "Gone", "failed")],
              f"{args}: {got}")
        check(code == 1 and "Error: Zip file not found! Missing: Gone.zip" in err, f"{args}: {err}")
    code, _, err = run(program, "--files-from", "list", "--shard", "0/1", "-o", out_dir,
                       os.path.join(work, "nowhere"))
    check(code == 2, f"a missing FOLDER with a list: {code}")


def json_file_and_stop(program, folder):
    out_dir = os.path.join(work, "json-file")
    os.makedirs(out_dir)
    path = os.path.join(work, "records.json")
    code, out, err = run(program, "-q", "--json-file", path, "-o", out_dir, folder)
    check(code == 1 and out == "", f"--json-file: {code} {out!r}")
    with open(path) as f:
        _, missions, summary = mission_records(f.read())
    check(summary["exit_code"] == 1 and len(missions) == summary["missions"], f"{summary}")
    check([n for n in os.listdir(work) if n.startswith(".")] == [], "a temporary name stayed")
    # Ctrl+C while a describer hangs: the file is written all the same.
    hang = lay_program(os.path.join(work, "hanging"), hanging)
    started = os.path.join(work, "started")
    stopped = os.path.join(work, "stopped.json")
    err = tempfile.TemporaryFile(dir=work)
    child = subprocess.Popen([hang, "--ignore", "-j", "2", "--json-file", stopped, "-o", out_dir,
                              folder], cwd=work, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=err,
                             env={**os.environ, "VASTREL_TEST_STARTED": started})
    deadline = time.monotonic() + 60
    while not os.path.exists(started) and time.monotonic() < deadline:
        time.sleep(0.05)
    child.send_signal(signal.SIGINT)
    check(child.wait(timeout=60) == 130, f"after Ctrl+C: exit code {child.returncode}")
    with open(stopped) as f:
        _, missions, summary = mission_records(f.read())
    check(summary["exit_code"] == 130 and summary["not_processed"] >= 1, f"{summary}")


def exit_4(program, folder):
    out_dir = os.path.join(work, "exit-4")
    os.makedirs(out_dir)
    with open("/dev/full", "wb") as full:
        code, _, err = run(program, "--json", "-o", out_dir, folder, stdout=full)
    check(code == 4, f">/dev/full: exit code {code}")
    check(err.count("vastrel-cli: cannot write the JSON to standard output: No space left on "
                    "device\n") == 1, f">/dev/full: {err!r}")
    check("cellgroups_m00.dat" in os.listdir(out_dir), "the run did not go on")
    # A closed pipe.
    reader, writer = os.pipe()
    os.close(reader)
    with os.fdopen(writer, "wb") as pipe:
        code, _, err = run(program, "--json", "-o", out_dir, folder, stdout=pipe)
    check(code == 4 and "Broken pipe" in err, f"a closed pipe: {code} {err!r}")
    # A JSON file that cannot be written: its folder is a file.
    code, _, err = run(program, "-q", "--json-file", os.path.join(work, "list", "x.json"), "-o",
                       out_dir, folder)
    check(code == 2, f"--json-file in no folder: {code}")


def results_of(out):
    _, missions, summary = mission_records(out)
    return {m["mission"]: m["result"] for m in missions}, summary


def incremental(program, source):
    folder = os.path.join(work, "incremental-in")
    shutil.copytree(source, folder)
    out_dir = os.path.join(work, "incremental-out")
    os.makedirs(out_dir)
    code, out, _ = run(program, "--json", "--incremental", "-o", out_dir, folder)
    first, _ = results_of(out)
    check(code == 1 and "vastrel-state.sqlite3" in os.listdir(out_dir), f"first run: {code}")
    files = files_of(out_dir)
    # Nothing changed: every mission that was written or kept is current, the failed one redone.
    code, out, _ = run(program, "--json", "--incremental", "-o", out_dir, folder)
    second, summary = results_of(out)
    check(all(second[m] == ("failed" if first[m] == "failed" else "current") for m in first),
          f"second run: {second}")
    check(summary["current"] == len(first) - 1 and files_of(out_dir) == files, f"{summary}")
    # One archive changed, one cellgroups file gone, one changed by hand, one archive touched
    # but the same: only the first three are redone.
    os.remove(os.path.join(folder, "M05.zip"))
    archive(folder, "M05.zip", {"M05.scn": scene("Changed")})
    os.remove(os.path.join(out_dir, "cellgroups_m06.dat"))
    with open(os.path.join(out_dir, "cellgroups_m07.dat"), "ab") as f:
        f.write(b"x")
    os.utime(os.path.join(folder, "M08.zip"), (1, 1))
    code, out, _ = run(program, "--json", "--incremental", "-o", out_dir, folder)
    third, _ = results_of(out)
    redone = sorted(m for m, r in third.items() if r != "current")
    check(redone == ["M05", "M06", "M07", "NoScene"], f"third run redid {redone}")
    # Our own file of a changed archive is made anew; one changed by hand is the user's, and
    # --use keeps it.
    check(third["M05"] == "written" and third["M06"] == "written" and third["M07"] == "kept",
          f"third run: {third}")
    check(files_of(out_dir)["cellgroups_m05.dat"] == b"{\r\nChanged\t\t\tChanged\r\n}\r\n" and
          files_of(out_dir)["cellgroups_m07.dat"] == files["cellgroups_m07.dat"] + b"x",
          f"third run's files: {files_of(out_dir)['cellgroups_m05.dat']!r}")
    # Another describer: everything is redone.
    other = os.path.join(work, "other-describer")
    shutil.copytree(os.path.dirname(program), other)
    with open(os.path.join(other, "morvath.exe"), "w") as f:
        f.write(f'#!/bin/sh\nexec "{describer}" "$@"\n')
    os.chmod(os.path.join(other, "morvath.exe"), 0o755)
    code, out, _ = run(os.path.join(other, "vastrel-cli"), "--json", "--incremental", "-o",
                       out_dir, folder)
    fourth, _ = results_of(out)
    check("current" not in fourth.values(), f"a new describer: {fourth}")


def incremental_killed(program, source):
    """A run killed midway loses at most the missions at work: its rows name done missions, and
    the next run does only the rest."""
    folder = os.path.join(work, "killed-in")
    shutil.copytree(source, folder)
    out_dir = os.path.join(work, "killed-out")
    os.makedirs(out_dir)
    slow = os.path.join(work, "slow")
    shutil.copytree(os.path.dirname(program), slow)
    with open(os.path.join(slow, "morvath.exe"), "w") as f:
        f.write(f'#!/bin/sh\nsleep 0.1\nexec "{describer}" "$@"\n')
    os.chmod(os.path.join(slow, "morvath.exe"), 0o755)
    child = subprocess.Popen([os.path.join(slow, "vastrel-cli"), "-q", "-j", "2", "--incremental",
                              "-o", out_dir, folder], cwd=work, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while len(files_of(out_dir)) < 8 and time.monotonic() < deadline:
        time.sleep(0.02)
    child.kill()
    child.wait()
    db = sqlite3.connect(os.path.join(out_dir, "vastrel-state.sqlite3"))
    rows = {bytes(r[0]).decode(): bytes(r[1]).decode() for r in
            db.execute("SELECT mission, cellgroups_sha256 FROM missions")}
    db.close()
    check(rows, "no row was committed before the kill")
    for mission, digest in rows.items():
        name = os.path.join(out_dir, "cellgroups_" + mission.lower() + ".dat")
        there = open(name, "rb").read() if os.path.exists(name) else None
        check(there is not None and hashlib.sha256(there).hexdigest() == digest,
              f"{mission}'s row names a file that is not there: {there!r} in "
              f"{sorted(os.listdir(out_dir))}")
    code, out, _ = run(os.path.join(slow, "vastrel-cli"), "--json", "--incremental", "-o", out_dir,
                       folder)
    after, _ = results_of(out)
    current = sorted(m for m, r in after.items() if r == "current")
    check(current == sorted(rows), f"after the kill {current} were current, rows {sorted(rows)}")
    # The files are those of one whole run.
    whole = os.path.join(work, "killed-whole")
    os.makedirs(whole)
    run(program, "-o", whole, folder)
    check(files_of(out_dir) == files_of(whole), "after the kill the files differ from one run")


def quiet(program):
    folder = os.path.join(work, "quiet")
    os.makedirs(folder)
    archive(folder, "A.zip", {"A.scn": scene("a")})
    code, out, err = run(program, "-qj4", folder)
    check(code == 0 and out == "" and err == "", f"-qj4 on success: {code} {out!r} {err!r}")
    archive(folder, "B.zip", {"x.txt": b"x"})
    code, _, err = run(program, "-q", folder)
    check(code == 1 and "Error: No .SCN file found in B.zip" in err and "Done" not in err,
          f"-q with a failure: {err!r}")


try:
    program = lay_program(os.path.join(work, "program"))
    folder, want, want_missions = output_and_read_only_folder(program)
    unlistable_folder(program)
    shards(program, folder, want, want_missions)
    files_from(program, folder)
    json_file_and_stop(program, folder)
    exit_4(program, folder)
    quiet(program)
    incremental(program, folder)
    incremental_killed(program, folder)
    print("cli batch: all well")
finally:
    for base, dirs, _ in os.walk(work):
        for name in dirs:
            os.chmod(os.path.join(base, name), 0o755)
    shutil.rmtree(work, ignore_errors=True)
