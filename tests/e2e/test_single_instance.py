#!/usr/bin/env python3
"""One program per start folder: a second start hands its file over to the first and ends.

The first program starts with no file. A second start in the same folder with no file ends with
code 0 and the first goes on with no new project; a second start with a video (named relative to
its folder) ends with code 0 and the first makes a project of the video. A first program that does
not answer (stopped) makes a second start give up with a message and a non-zero code; a first
program killed outright leaves its lock behind, and the next start takes the folder over.

Every second start runs under strace: it must not write, create, rename or remove anything, in the
start folder or elsewhere, nor open any file under the work folder but the lock.

Usage: test_single_instance.py TAVELLO_BINARY STRACE ARTEFACTS_FOLDER
"""

import os
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from tavello_driver import (SLOW, E2EFailure, Program, VirtualDisplay, check, check_log_format, log,  # noqa: E402
                            main_guard, make_clip, poll, scenario)
from tavello_flows import Session  # noqa: E402

# A second start that hands over ends within this; one that finds no answer, within its waits.
HAND_OVER_LIMIT_S = 20.0
UNREACHABLE_LIMIT_S = 60.0
CLOSE_LIMIT_S = 6.0

# System calls that change the file system whatever their arguments.
CHANGING_CALLS = {
    "creat", "mkdir", "mkdirat", "rename", "renameat", "renameat2", "unlink", "unlinkat", "rmdir", "link",
    "linkat", "symlink", "symlinkat", "truncate", "chmod", "fchmodat", "chown", "lchown", "fchownat", "utime",
    "utimes", "utimensat", "futimesat", "mknod", "mknodat", "setxattr", "lsetxattr", "removexattr",
    "lremovexattr",
}
OPEN_CALLS = {"open", "openat", "openat2"}
WRITING_FLAGS = re.compile(r"\b(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_TMPFILE)\b")
CALL_LINE = re.compile(r"^(\d+)\s+(\w+)\((.*)\)\s+=\s+(.*)$")
# A quoted path, with the folder its descriptor stands for when strace -y names one before it.
PATH_ARGUMENT = re.compile(r'(?:(?:AT_FDCWD|\d+)<([^>]*)>,\s*)?"((?:[^"\\]|\\.)*)"')


def file_calls(trace_path, cwd):
    """(call, absolute paths, flags text, result) of every file-name system call in an strace -f -y
    log; calls split over two lines by another thread are joined again."""
    calls, unfinished = [], {}
    for line in Path(trace_path).read_text(errors="replace").splitlines():
        pid = line.split(None, 1)[0] if line else ""
        if line.endswith("<unfinished ...>"):
            unfinished[pid] = line[: -len("<unfinished ...>")].rstrip()
            continue
        resumed = re.match(r"^(\d+)\s+<\.\.\. \w+ resumed>(.*)$", line)
        if resumed:
            line = unfinished.pop(resumed.group(1), "") + resumed.group(2)
        match = CALL_LINE.match(line)
        if not match:
            continue
        _, name, arguments, result = match.groups()
        paths = []
        for folder, path in PATH_ARGUMENT.findall(arguments):
            path = bytes(path, "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8", "replace")
            paths.append(os.path.normpath(os.path.join(folder or str(cwd), path)))
        calls.append((name, paths, arguments, result))
    return calls


def under(path, folder):
    return path == str(folder) or path.startswith(str(folder) + os.sep)


def check_wrote_nothing(trace_path, ws, allowed_reads=()):
    """The traced start changed nothing anywhere (a refused attempt outside the start folder, such
    as Qt making a runtime folder that exists, is no change), attempted no change inside the start
    folder or the temporary folder, and opened nothing under the work folder but `allowed_reads`,
    read-only."""
    work = ws.cwd / "work"
    calls = file_calls(trace_path, ws.cwd)
    check(calls, f"{trace_path} holds no file calls: was the start traced?")
    changes, attempts, opened = [], [], []
    for name, paths, arguments, result in calls:
        writing = name in CHANGING_CALLS or (name in OPEN_CALLS and WRITING_FLAGS.search(arguments))
        succeeded = not result.startswith("-1")
        for path in paths:
            if path.startswith("/dev/") or path.startswith("/proc/"):
                continue
            if writing and succeeded:
                changes.append(f"{name} {path} = {result}")
            if writing and (under(path, ws.cwd) or under(path, ws.tmp)):
                attempts.append(f"{name} {path} = {result}")
            if name in OPEN_CALLS and under(path, work) and (writing or path not in map(str, allowed_reads)):
                opened.append(f"{name} {path} {arguments} = {result}")
    check(not changes, f"the second start changed files: {changes[:10]}")
    check(not attempts, f"the second start tried to write in the start or temporary folder: {attempts[:10]}")
    check(not opened, f"the second start opened files of the work folder: {opened[:10]}")
    log(f"{len(calls)} file calls of the second start checked: nothing written")


def second_start(strace, binary, ws, display, name, args=(), expect_code=0, limit=HAND_OVER_LIMIT_S):
    """A later start in the start folder, traced; returns its standard error once it has ended
    with `expect_code` within `limit` seconds."""
    env = Program(binary, ws, display, name).env
    trace = ws.artefacts / f"{name}.strace.txt"
    log(f"second start {name} {' '.join(map(str, args))}")
    started = time.monotonic()
    try:
        result = subprocess.run([strace, "-f", "-qq", "-y", "-s", "4096", "-e", "trace=%file", "-o", str(trace),
                                 binary, *map(str, args)], cwd=ws.cwd, env=env, capture_output=True,
                                timeout=limit * SLOW)
    except subprocess.TimeoutExpired:
        raise E2EFailure(f"the second start {name} still ran after {limit * SLOW:.0f} s") from None
    took = time.monotonic() - started
    stderr = result.stderr.decode("utf-8", errors="replace")
    (ws.artefacts / f"{name}.stderr.txt").write_text(stderr)
    log(f"{name} ended with code {result.returncode} after {took:.2f} s")
    check(result.returncode == expect_code,
          f"the second start {name} ended with code {result.returncode}, not {expect_code}: {stderr[-2000:]!r}")
    return trace, stderr


def project_count(ws):
    return len([p for p in ws.project_folders() if (p / "project.json").exists()])


def hand_overs(binary, strace, ws, display, clip):
    app = Program(binary, ws, display, "first").start()
    try:
        session = Session(app, "es")
        lock = ws.cwd / "work" / "tavello.lock"
        check(lock.read_text().split("\n")[0] == str(app.process.pid), f"the lock does not name the first: "
                                                                         f"{lock.read_text()!r}")
        app.screenshot("first_started")

        # No file: the first goes on as it was.
        trace, _ = second_start(strace, binary, ws, display, "second_no_file")
        check_wrote_nothing(trace, ws)
        check(app.alive(), "the first program ended after a second start without a file")

        # A video named relative to the second start's folder: the first makes a project of it.
        relative = os.path.relpath(clip, ws.cwd)
        trace, _ = second_start(strace, binary, ws, display, "second_with_file", args=[relative])
        check_wrote_nothing(trace, ws)
        app.wait_log(rf" - INFO - Video recibido de otro inicio del programa: {re.escape(str(clip))}$")
        app.wait_log(r" - INFO - Proyecto creado: project_\d{8}_\d{6}")
        app.wait_log(rf" - INFO - Video cargado: .*{re.escape(clip.name)}$")
        session.no_error_box()
        poll("the title to name the handed-over project",
             lambda: app.window(app.main_window).get("title") == f"{clip.stem} — Tavello")
        # Both starts were answered in order: had the one without a file made a project, it would
        # be there by now, beside this one.
        projects = [p for p in ws.project_folders() if (p / "project.json").exists()]
        check(len(projects) == 1, f"expected the one handed-over project, found {projects}")
        check((projects[0] / "input" / clip.name).is_file(), f"the video was not copied into {projects[0]}")
        received = re.findall(r"Video recibido de otro inicio del programa", app.log_text())
        check(len(received) == 1, f"the log names {len(received)} handed-over videos")
        app.screenshot("handed_over_project")
        check(lock.read_text().split("\n")[0] == str(app.process.pid), "the lock changed owner")

        # A first program that does not answer: the second start waits, says so and gives up.
        os.kill(app.process.pid, signal.SIGSTOP)
        try:
            trace, stderr = second_start(strace, binary, ws, display, "second_unanswered", expect_code=1,
                                         limit=UNREACHABLE_LIMIT_S)
        finally:
            os.kill(app.process.pid, signal.SIGCONT)
        check(f"Tavello ya está abierto en la carpeta de trabajo {ws.cwd / 'work'} (proceso {app.process.pid})"
              in stderr and "no contestó" in stderr, f"the unanswered start says {stderr!r}")
        check_wrote_nothing(trace, ws, allowed_reads=[lock])
        check(app.alive(), "the first program ended after it was stopped and continued")
        check(project_count(ws) == 1, "a project appeared after a start without a file")
        app.screenshot("after_unanswered_start")
    finally:
        app.kill()


def taken_over(binary, ws, display, clip):
    """The first was killed (above): its lock is left, and the next start takes the folder."""
    lock = ws.cwd / "work" / "tavello.lock"
    check(lock.exists(), "the killed program's lock is gone: nothing to take over")
    before = project_count(ws)
    app = Program(binary, ws, display, "after_kill").start(wait_for_main=False, args=[clip])
    try:
        app.main_window = app.wait_main_window(title=r"Tavello$")
        session = Session(app, "es")
        app.wait_log(rf" - INFO - Video cargado: .*{re.escape(clip.name)}$")
        session.no_error_box()
        check(lock.read_text().split("\n")[0] == str(app.process.pid), "the new program does not hold the lock")
        check(project_count(ws) == before + 1, "the start after the kill made no project of its file")
        app.screenshot("after_kill")
        session.quit(CLOSE_LIMIT_S)
    finally:
        app.kill()
    check(not lock.exists(), "the lock outlived the program that closed normally")


def run():
    binary, strace, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    with scenario("single_instance", artefacts) as ws, VirtualDisplay(ws.root) as x:
        clip = make_clip(ws.media / "handed.mp4", seconds=3)
        hand_overs(binary, strace, ws, x.display, clip)
        taken_over(binary, ws, x.display, clip)
        check_log_format(ws.app_log)
        log(f"screenshots in {ws.artefacts}")


if __name__ == "__main__":
    main_guard(run)
