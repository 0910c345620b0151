#!/usr/bin/env python3
"""cli_e2e_test.py [--wine] VASTREL_CLI LIBRARY DESCRIBER HANGING MAKE_DEMO: vastrel-cli over the
demo folder.

The program lies in a folder of its own with the library and the describer, the missions in
another, and it is started from a third. Checks the files byte for byte, the reports on standard
error, the JSON lines, and one run for each exit code: 0, 1, 2, 3 and 130 (Ctrl+C while the
describer HANGING runs). Then, on Linux, the questions on a terminal: the keep question of --ask
and the password, which is never echoed. With --wine the programs are the Windows build, run
under Wine (WINEPREFIX names the prefix), their output into files.
"""
import hashlib
import json
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

WINE = sys.argv[1] == "--wine"
cli, library, describer, hanging, make_demo = map(os.path.abspath, sys.argv[2 if WINE else 1:])
EXE = ".exe" if WINE else ""
work = tempfile.mkdtemp(prefix="cli-e2e-")


def fail(message):
    print("cli e2e: " + message, file=sys.stderr)
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def cellgroups(*cells):
    return ("{\r\n" + "".join(f"{c}\t\t\t{c}\r\n" for c in cells) + "}\r\n").encode()


def lay_program(folder, morvath=describer):
    os.makedirs(folder)
    shutil.copy(cli, os.path.join(folder, "vastrel-cli" + EXE))
    shutil.copy(library, os.path.join(folder, "Kelt_Unzip32.dll"))
    if morvath:
        shutil.copy(morvath, os.path.join(folder, "morvath.exe"))
    return os.path.join(folder, "vastrel-cli" + EXE)


def command(program, args):
    return (["wine", program] if WINE else [program]) + list(args)


def start(program, *args, env=None):
    """Starts without a terminal, from `work`, its output into files (a pipe from Wine costs
    seconds); gives the process and a function that waits for it and gives (code, out, err)."""
    out = tempfile.TemporaryFile(dir=work)
    err = tempfile.TemporaryFile(dir=work)
    child = subprocess.Popen(command(program, args), cwd=work, stdin=subprocess.DEVNULL,
                             stdout=out, stderr=err, env=env)

    def finish(timeout=120):
        child.wait(timeout=timeout)
        texts = []
        for f in (out, err):
            f.seek(0)
            texts.append(f.read().decode("utf-8", "surrogateescape"))
            f.close()
        return child.returncode, texts[0], texts[1]
    return child, finish


def demo_folder(name):
    folder = os.path.join(work, name)
    subprocess.run([make_demo, folder], check=True, stdout=subprocess.DEVNULL)
    return folder


def run(program, *args):
    """Runs without a terminal, from `work`: gives (exit code, stdout, stderr)."""
    return start(program, *args)[1]()


def documented_fields():
    """The fields of each JSON record as the README's table lists them: {record: {field}}."""
    readme = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "README.md")
    fields = {}
    with open(readme, encoding="utf-8") as f:
        for line in f:
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if len(cells) >= 3 and cells[0] in ("header", "mission", "summary", "report"):
                fields.setdefault(cells[0], set()).add(cells[1].strip("`"))
    return fields


FIELDS = documented_fields()


def check_fields(kind, record):
    """Every field the README lists and no other; nested objects as "outer.inner"."""
    got = set()
    for key, value in record.items():
        got.add(key)
        if isinstance(value, dict):
            got.update(f"{key}.{inner}" for inner in value)
    optional = {"answer"} if kind == "report" else set()
    # The fields inside an object that is null.
    optional |= {f for f in FIELDS[kind] if "." in f and record.get(f.split(".")[0]) is None}
    check(FIELDS[kind] - optional <= got <= FIELDS[kind],
          f"{kind} record {sorted(got)}, the README lists {sorted(FIELDS[kind])}")
    for report in record.get("reports", []):
        check_fields("report", report)


def json_lines(out):
    lines = [json.loads(line) for line in out.splitlines()]
    check(len(lines) >= 2 and lines[0].get("record") == "header", f"no header first: {out!r}")
    check(lines[-1].get("record") == "summary", f"no summary at the end: {out!r}")
    check(lines[0]["json_version"] == 1, f"header: {lines[0]}")
    for line in lines:
        check_fields(line["record"], line)
    check(all(m["record"] == "mission" for m in lines[1:-1]), f"records: {lines}")
    return {m["mission"]: m for m in lines[1:-1]}, lines[-1]


def entries(folder):
    return sorted(os.listdir(folder))


DONE = "Vastrel: Done exporting all Cellgroups!\n"
DEMO = ["Citadel.zip", "DOCKS.ZIP", "Harbour.zip", "Raid.zip", "Vault.zip"]
FILES = {
    "cellgroups_citadel.dat": cellgroups("Gatehouse", "Keep", "Chapel"),
    "cellgroups_docks.dat": cellgroups("North Pier", "Net Shed"),
    "cellgroups_harbour.dat": cellgroups("East Quay", "Customs House", "Lighthouse"),
    "cellgroups_raid.dat": cellgroups("Depot Yard", "Warehouse", "Drain Tunnel"),
    "cellgroups_vault.dat": cellgroups("Lobby", "Strongroom"),
}


def expect_files(folder, files):
    for name, want in files.items():
        with open(os.path.join(folder, name), "rb") as f:
            check(f.read() == want, f"{name} differs from what it should hold")


def exit_0_and_the_json():
    program = lay_program(os.path.join(work, "program"))
    folder = demo_folder("Mission Folder")
    with open(os.path.join(folder, "notes.txt"), "w") as f:
        f.write("keep me\n")
    with open(os.path.join(work, "password"), "w") as f:
        f.write("vastrel\n")
    code, out, err = run(program, "--json", "--password-file", "password", "Mission Folder")
    check(code == 0, f"exit code {code}, stderr: {err}")
    check(err == DONE, f"standard error: {err!r}")
    missions, summary = json_lines(out)
    want = {
        "Citadel": ("kept", "cellgroups_citadel.dat", None),
        "DOCKS": ("written", "cellgroups_docks.dat", 2),
        "Harbour": ("written", "cellgroups_harbour.dat", 3),
        "Raid": ("written", "cellgroups_raid.dat", 3),
        "Vault": ("written", "cellgroups_vault.dat", 2),
    }
    for position, name in enumerate(sorted(want), 1):
        m = missions.get(name)
        check(m is not None, f"no JSON line for {name}")
        got = (m["result"], m["cellgroups"], m["cells"])
        check(got == want[name], f"{name}: {got}, not {want[name]}")
        check(m["position"] == position and m["reports"] == [], f"{name}: {m}")
        digest = hashlib.sha256(FILES[m["cellgroups"]]).hexdigest()
        check(m["sha256"] == digest and m["seconds"] >= 0, f"{name}: {m}")
    summary.pop("seconds")
    check(summary == {"record": "summary", "missions": 5, "written": 4, "kept": 1, "current": 0,
                      "failed": 0, "not_processed": 0, "exit_code": 0,
                      "reports": [{"title": "Vastrel",
                                   "text": "Done exporting all Cellgroups!"}]},
          f"summary: {summary}")
    expect_files(folder, FILES)
    check(entries(folder) == sorted(DEMO + list(FILES) + ["notes.txt"]),
          f"folder holds {entries(folder)}")
    check(sorted(n for n in os.listdir(work) if not n.startswith("tmp")) ==
          ["Mission Folder", "password", "program"], f"the current folder holds {os.listdir(work)}")
    return program, folder


def exit_1_a_mission_failed(program, folder):
    # No password: the encrypted mission fails and keeps its file; Citadel is made anew.
    code, out, err = run(program, "--ignore", "--json", folder)
    check(code == 1, f"exit code {code}, stderr: {err}")
    missions, summary = json_lines(out)
    vault = missions["Vault"]
    check(vault["result"] == "failed" and vault["cellgroups"] is None, f"Vault: {vault}")
    reports = [(r["title"], r["text"]) for r in vault["reports"]]
    check(reports == [("Vastrel", "Error: Zip error code: 82 in Vault.zip"),
                      ("Parsing Error", "A mission had problems during PARSING and was "
                       "skipped.\n\nThe mission giving you trouble is: Vault.zip")],
          f"Vault's reports: {reports}")
    for title, text in reports:
        check(f"{title}: {text}\n" in err, f"{title} is not on standard error: {err!r}")
    check(summary["failed"] == 1 and summary["written"] == 4 and summary["exit_code"] == 1,
          f"summary: {summary}")
    expect_files(folder, {**FILES, "cellgroups_citadel.dat":
                          cellgroups("Gatehouse", "Keep", "Curtain Wall")})


def exit_2_usage(program, folder):
    before = entries(folder)
    for args, error in [
        (["--bogus", folder], "vastrel-cli: unknown option --bogus\n"),
        (["--ask", folder], "vastrel-cli: --ask needs a terminal to ask on\n"),
        (["--password-file", "missing", folder],
         "vastrel-cli: cannot read the password file missing: "),
        ([os.path.join(folder, "Raid.zip")],
         f"vastrel-cli: FOLDER is not a folder: {folder}/Raid.zip\n"),
    ]:
        code, out, err = run(program, *args)
        check(code == 2 and out == "", f"{args}: exit code {code}, output {out!r}")
        # The system's own words for a missing file differ.
        check(err.startswith(error) and err.endswith("Try 'vastrel-cli --help'.\n"),
              f"{args}: {err!r}")
    check(entries(folder) == before, "a usage error touched the folder")
    if not WINE:
        # A FIFO that nobody writes is given up after a few seconds, not waited on for ever.
        fifo = os.path.join(work, "password-fifo")
        os.mkfifo(fifo)
        code, out, err = run(program, "--password-file", fifo, folder)
        check(code == 2 and "cannot read the password file" in err, f"FIFO: {code} {err!r}")
        os.remove(fifo)
    code, out, _ = run(program, "--help")
    check(code == 0 and out.startswith("Usage: vastrel-cli "), f"--help: {code} {out!r}")
    code, out, _ = run(program, "--version")
    check(code == 0 and out.startswith("vastrel-cli 1."), f"--version: {code} {out!r}")


def exit_3_prerequisite():
    # Neither the missions' folder nor the program's holds the describer.
    program = lay_program(os.path.join(work, "alone"), morvath=None)
    os.remove(os.path.join(work, "alone", "Kelt_Unzip32.dll"))
    folder = demo_folder("no describer")
    code, out, err = run(program, "--json", folder)
    text = ("The file morvath.exe can't be located.  This application must be run from the "
            "same folder as Morvath.\n\nPlease also confirm all the .scn files you wish to edit "
            "are located in this same folder.")
    check(code == 3, f"exit code {code}, stderr: {err}")
    check(err == "Morvath Executable missing: " + text + "\n", f"standard error: {err!r}")
    missions, summary = json_lines(out)
    check(all(m["result"] == "not_processed" for m in missions.values()), f"{missions}")
    check(summary["reports"] == [{"title": "Morvath Executable missing", "text": text}],
          f"summary: {summary}")
    check(entries(folder) == DEMO, f"folder holds {entries(folder)}")
    # The missions' folder's own describer and library serve as well; without a password the
    # encrypted mission fails.
    shutil.copy(describer, os.path.join(folder, "morvath.exe"))
    shutil.copy(library, os.path.join(folder, "Kelt_Unzip32.dll"))
    code, _, err = run(program, "--ignore", folder)
    check(code == 1 and err.endswith(DONE), f"with FOLDER's own describer: {code} {err!r}")
    check("cellgroups_raid.dat" in entries(folder), f"folder holds {entries(folder)}")


def output_and_incremental(program):
    """The demo folder into an output folder, twice with --incremental: the second run finds
    every mission current and changes nothing (on Windows too, with its own SQLite)."""
    folder = demo_folder("incremental in")
    out_dir = os.path.join(work, "incremental out")
    os.makedirs(out_dir)
    args = ["--json", "--incremental", "--password-file", "password", "-o", out_dir, folder]
    code, out, err = run(program, *args)
    check(code == 0, f"--incremental: exit code {code}, stderr {err}")
    missions, _ = json_lines(out)
    check({m["result"] for m in missions.values()} == {"written", "kept"}, f"{missions}")
    check(entries(folder) == DEMO, f"FOLDER holds {entries(folder)}")
    expect_files(out_dir, FILES)
    code, out, err = run(program, *args)
    check(code == 0, f"a second --incremental run: exit code {code}, stderr {err!r}")
    missions, summary = json_lines(out)
    check(summary["current"] == 5, f"a second run: {summary} {err}")
    check(entries(out_dir) == sorted(list(FILES) + ["vastrel-state.sqlite3"]),
          f"the output holds {entries(out_dir)}")
    expect_files(out_dir, FILES)


def processes_of(path):
    """The live processes whose command line names `path` (Wine's keep the Windows form)."""
    names = [os.fsencode(path), os.fsencode("Z:" + path.replace("/", "\\"))]
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                line = f.read()
            with open(f"/proc/{pid}/stat", "rb") as f:
                zombie = f.read().rsplit(b") ", 1)[1][:1] == b"Z"
        except (OSError, IndexError):
            continue
        if not zombie and any(name in line for name in names):
            found.append(pid)
    return found


def exit_130_interrupted():
    program = lay_program(os.path.join(work, "hang"), morvath=hanging)
    folder = demo_folder("interrupted")
    with open(os.path.join(folder, "cellgroups_raid.dat"), "wb") as f:
        f.write(cellgroups("Old"))
    before = entries(folder)
    started = os.path.join(work, "started")
    child, finish = start(program, "--ignore", "--json", "-j", "2", folder,
                          env={**os.environ, "VASTREL_TEST_STARTED": started})
    for _ in range(600):
        if os.path.exists(started):
            break
        time.sleep(0.05)
    check(os.path.exists(started), "the describer did not start")
    child.send_signal(signal.SIGINT)
    code, out, err = finish(timeout=60)
    check(code == 130, f"exit code {code}, stderr: {err}")
    check(DONE not in err, "the final box came after Ctrl+C")
    missions, summary = json_lines(out)
    check(summary["exit_code"] == 130 and summary["not_processed"] >= 1, f"summary: {summary}")
    check(entries(folder) == before, f"left in the folder: {entries(folder)}")
    expect_files(folder, {"cellgroups_raid.dat": cellgroups("Old")})
    describers = os.path.join(work, "hang", "morvath.exe")
    for _ in range(50):
        if not processes_of(describers):
            break
        time.sleep(0.1)
    check(not processes_of(describers), "the describer outlived the run")


def read_until(fd, text, seen, seconds=30):
    """Reads the terminal until `text` appears in what was seen since `seen`'s start."""
    end = time.time() + seconds
    while text not in seen[0]:
        left = end - time.time()
        check(left > 0, f"the terminal never showed {text!r}; it showed {seen[0]!r}")
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                chunk = b""
            check(chunk, f"the terminal closed before {text!r}; it showed {seen[0]!r}")
            seen[0] += chunk.decode("utf-8", "replace")


def questions_on_a_terminal(program):
    folder = demo_folder("asked")
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(work)
        os.execv(program, [program, "--ask", "-j", "4", folder])
    seen = [""]
    read_until(fd, "Cellgroups found!: Cellgroups file already included in Citadel.zip\r\n\r\n"
               "Do you want to keep and use this one made by the original map maker? [Y/n] ",
               seen)
    os.write(fd, b"n\n")
    read_until(fd, "Vastrel: Please Enter The Password! ", seen)
    asked_at = len(seen[0])
    os.write(fd, b"vastrel\n")
    read_until(fd, DONE.replace("\n", "\r\n"), seen)
    _, status = os.waitpid(pid, 0)
    check(os.waitstatus_to_exitcode(status) == 0, f"exit status {status}: {seen[0]!r}")
    check("vastrel\r\n" not in seen[0][asked_at:], "the password was echoed")
    check("\r0/5, " in seen[0], f"no progress line: {seen[0]!r}")
    expect_files(folder, {**FILES, "cellgroups_citadel.dat":
                          cellgroups("Gatehouse", "Keep", "Curtain Wall")})


try:
    program, folder = exit_0_and_the_json()
    exit_1_a_mission_failed(program, folder)
    exit_2_usage(program, folder)
    exit_3_prerequisite()
    exit_130_interrupted()
    output_and_incremental(program)
    if not WINE:
        questions_on_a_terminal(program)
finally:
    shutil.rmtree(work, ignore_errors=True)
print("cli e2e: ok")
