#!/usr/bin/env python3
"""What the user owns survives faults and hostile project folders, provoked from outside the
running program.

1. A full disk during a clip edit (the projects folder on a small tmpfs, filled up): project.json
   stays byte for byte, and the user sees one warning box saying the change is not saved.
   Needs root and a system that permits mounting; skipped with the reason otherwise.
2. kill -9 during an export: no ffmpeg of the export is alive 2 s later, and the next start
   removes the export's preview folder.
3. A project whose cut work folder `_cut_segments_tmp` is a link to the user's files: the cut
   works and nothing behind the link is touched.
4. A project whose input_path points outside its folder: a clear refusal (the load error), and
   neither the outside video nor the project file changes.
5. Start-up: standard output a closed pipe does not end the program; a folder where `work`
   cannot be made shows a clear error box instead of aborting.

Usage: test_hostile_faults.py TAVELLO_BINARY ARTEFACTS_FOLDER
"""

import errno
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from tavello_driver import (Program, VirtualDisplay, check, log, main_guard, make_clip, poll, probe,  # noqa: E402
                            scenario)
from tavello_flows import Session, read_project  # noqa: E402

# Room for the project, its thumbnails and a few seconds of an upscaled export.
SMALL_DISK = "256m"
KILLED_CHILD_LIMIT_S = 2.0


def sha256(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()


def mount_small_disk(folder):
    """Mounts a tmpfs on `folder`; returns None, or the reason it cannot be done here."""
    folder.mkdir(parents=True, exist_ok=True)
    if os.geteuid() != 0:
        return "the test does not run as root, so no small file system can be mounted"
    result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={SMALL_DISK}", "tmpfs", str(folder)],
                            capture_output=True, text=True)
    if result.returncode != 0:
        return f"mounting a tmpfs is not permitted here: {result.stderr.strip()}"
    return None


def unmount(folder):
    subprocess.run(["umount", "-l", str(folder)], capture_output=True)


def fill(folder):
    """Writes a filler file until the file system refuses more."""
    filler = folder / "filler"
    block = b"x" * (1 << 20)
    with open(filler, "ab", buffering=0) as out:
        for size in (len(block), 4096, 1):
            while True:
                try:
                    out.write(block[:size])
                except OSError as error:
                    check(error.errno == errno.ENOSPC, f"filling the disk failed: {error}")
                    break
    return filler


def visible_boxes(session, title):
    app = session.app
    visible = set(app.visible_window_ids())
    return [int(entry["window"], 16) for entry in app.windows().values()
            if entry.get("title") == title and int(entry["window"], 16) in visible
            and int(entry["window"], 16) != session.main]


def create_clip_at(session, seconds, duration):
    session.click_timeline(seconds, duration)
    session.app.click(session.button(session.main, session.t("create_clip")))


def full_disk_during_clip_edit(session, project, duration, disk):
    app = session.app
    session.pause()
    before = (project / "project.json").read_bytes()
    filler = fill(disk)
    log(f"disk full: {shutil.disk_usage(disk).free} bytes free")

    create_clip_at(session, 2.0, duration)
    box = session.box("Cambios sin guardar")
    texts = session.texts(box)
    check("No se pudieron guardar los cambios del proyecto:" in texts and "No se pudo guardar" in texts,
          f"the warning reads {texts!r}")
    app.screenshot("save_failed_warning")
    app.window_shot(box, "save_failed_warning")
    app.key("Return", window=box)
    app.wait_window_gone(box)
    app.wait_log(r" - ERROR - Error guardando proyecto: No se pudo guardar ")
    check((project / "project.json").read_bytes() == before, "project.json changed on the full disk")

    # The same failing streak: another edit shows no second box.
    app.wait_widget(session.main, name="clipControlsBar")
    create_clip_at(session, 6.0, duration)
    time.sleep(1.5)
    check(not visible_boxes(session, "Cambios sin guardar"), "a second warning box for the same failing streak")
    check((project / "project.json").read_bytes() == before, "project.json changed on the full disk")

    filler.unlink()
    # Room again: the next edit is saved.
    app.key("Escape", window=session.main)
    poll("the next edit saved in project.json", lambda: (project / "project.json").read_bytes() != before, timeout=20)


def export_ffmpeg(app, exports):
    exports = exports.resolve()
    for pid, args in app.descendants():
        if args and Path(args[0]).name == "ffmpeg":
            outputs = [(app.cwd / arg).resolve() for arg in args[1:] if not arg.startswith("-")]
            if any(path.parent == exports for path in outputs):
                return pid
    return None


def alive(pid):
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state != "Z"


def kill_during_export(session, project):
    app = session.app
    dialog = session.open_export_dialog()
    app.click(app.wait_widget(dialog, name="upscale_check"))
    app.wait_widget(dialog, name="target_width_spin", enabled=True)
    session.start_export(dialog)
    pid = poll("the export's ffmpeg", lambda: export_ffmpeg(app, project / "exports"), timeout=60)
    previews = poll("the export's preview folder",
                    lambda: [p for p in app.ws.tmp.glob(f"tavello_export_preview_{app.process.pid}_*")], timeout=30)
    app.screenshot("export_running")
    log(f"kill -9 of the program (pid {app.process.pid}) while its ffmpeg {pid} exports")
    os.kill(app.process.pid, signal.SIGKILL)
    app.process.wait()
    started = time.monotonic()
    while alive(pid) and time.monotonic() - started < KILLED_CHILD_LIMIT_S:
        time.sleep(0.05)
    check(not alive(pid), f"the export's ffmpeg {pid} still runs {KILLED_CHILD_LIMIT_S} s after the program died")
    log(f"the export's ffmpeg ended {time.monotonic() - started:.2f} s after the program")
    check(all(p.exists() for p in previews), "the preview folder vanished without a start (nothing to check)")
    return previews


def linked_work_folder(session, project, duration, outside):
    app = session.app
    link = project / "input" / "_cut_segments_tmp"
    link.symlink_to(outside, target_is_directory=True)
    before = {p.relative_to(outside): p.read_bytes() for p in outside.rglob("*") if p.is_file()}
    segments = session.create_clips(project, (1.0,), duration)
    session.apply_cut(count=len(segments))
    session.finish_cut()
    after = {p.relative_to(outside): p.read_bytes() for p in outside.rglob("*") if p.is_file()}
    check(after == before, f"the files behind the link changed: {sorted(map(str, after))}")
    check(not link.is_symlink(), "the linked work folder is still there after the cut")


def input_outside_project(session, outside_video, folder):
    app = session.app
    before_video = sha256(outside_video)
    before_file = (folder / "project.json").read_bytes()
    dialog, listing = session.open_project_dialog()
    items = listing.get("items", [])
    row = next((i for i, item in enumerate(items) if item.startswith("Ajeno\n")), None)
    check(row is not None, f"the hostile project is not listed: {items!r}")
    session.choose_row(dialog, row)
    app.click(session.button(dialog, "OK"))
    box = session.box("Error")
    texts = session.texts(box)
    check(texts.startswith("No se pudo cargar el proyecto:\n") and "input_path" in texts,
          f"the refusal reads {texts!r}")
    app.screenshot("outside_input_refused")
    app.window_shot(box, "outside_input_refused")
    app.key("Return", window=box)
    app.wait_window_gone(box)
    check(sha256(outside_video) == before_video, "the video outside the project changed")
    check((folder / "project.json").read_bytes() == before_file, "the hostile project file was rewritten")
    check(not [p for p in app.descendants() if p[1] and outside_video.name in " ".join(p[1])],
          "a tool was started on the outside video")


def hostile_project(ws, outside_video):
    folder = ws.projects / "project_20000101_000000"
    (folder / "input").mkdir(parents=True)
    document = {
        "name": folder.name,
        "input_path": str(outside_video),
        "project_metadata": {"title": {"es": "Ajeno", "en": "Ajeno"}, "description": {"es": "", "en": ""},
                             "source_file": outside_video.name, "created_at": "2000-01-01T00:00:00",
                             "updated_at": "2000-01-01T00:00:00"},
        "edit_graph": {"input_path": str(outside_video)},
    }
    (folder / "project.json").write_text(json.dumps(document, indent=2), encoding="utf-8")
    return folder


def start_up_faults(binary, ws, display):
    # Standard output is a pipe whose reader has gone: the first log line must not end the program.
    env = Program(binary, ws, display, "closed_pipe").env
    reader, writer = os.pipe()
    os.close(reader)
    process = subprocess.Popen([binary], cwd=ws.cwd, env=env, stdout=writer, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    os.close(writer)
    try:
        poll("the main window with a closed standard output",
             lambda: process.poll() is not None and check(False, f"the program ended with {process.returncode}")
             or subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Tavello$"], env=env,
                               capture_output=True, text=True).stdout.strip(), timeout=60)
        time.sleep(1.0)
        check(process.poll() is None, f"the program ended with {process.returncode} on a closed standard output")
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()

    # A folder where `work` cannot be made (a plain file holds its name).
    blocked = ws.root / "blocked"
    blocked.mkdir()
    (blocked / "work").write_text("not a folder")
    app = Program(binary, ws, display, "no_work_folder", cwd=blocked).start(wait_for_main=False)
    try:
        box = app.wait_window(title="^Carpeta de trabajo no disponible$", timeout=60)
        texts = "\n".join(app.window_texts(box))
        check(str(blocked) in texts, f"the start-up box reads {texts!r}")
        app.screenshot("no_work_folder")
        app.window_shot(box, "no_work_folder")
        app.key("Return", window=box)
        app.wait_main_window()
        check(app.alive(), "the program did not go on after the box")
    finally:
        app.kill()


def run():
    binary, artefacts = sys.argv[1], sys.argv[2]
    with scenario("hostile_faults", artefacts) as ws, VirtualDisplay(ws.root) as x:
        clip = make_clip(ws.media / "take.mp4", seconds=20, size="1280x720")
        outside = ws.root / "precious"
        (outside / "sub").mkdir(parents=True)
        (outside / "keep.txt").write_text("the user's own file")
        (outside / "sub" / "deeper.txt").write_text("another one")
        outside_video = make_clip(ws.media / "someone_elses.mp4", seconds=2)

        skip_reason = mount_small_disk(ws.projects)
        mounted = skip_reason is None
        try:
            app = Program(binary, ws, x.display, "hostile_first").start()
            try:
                session = Session(app, "es")
                project = session.new_project(clip)
                duration = probe(ws.cwd / read_project(project)["input_path"])["duration"]
                if mounted:
                    full_disk_during_clip_edit(session, project, duration, ws.projects)
                else:
                    log(f"SKIPPED full disk during a clip edit: {skip_reason}")
                previews = kill_during_export(session, project)
            finally:
                app.kill()
            old_pid = app.process.pid

            hostile = hostile_project(ws, outside_video)
            app = Program(binary, ws, x.display, "hostile_second").start()
            try:
                session = Session(app, "es")
                # The clean-up runs beside the window, once it is up.
                app.wait_log(r"Limpieza de temporales huérfanos terminada")
                left = [p for p in previews if p.exists()]
                check(not left, f"the killed program's preview folders survived the next start: {left}")
                check(not list(ws.tmp.glob(f"tavello_*_preview_{old_pid}_*")), "preview folders of the killed run left")
                app.wait_log(r" - INFO - Temporal huérfano eliminado: ")

                input_outside_project(session, outside_video, hostile)

                dialog, listing = session.open_project_dialog()
                items = listing.get("items", [])
                row = next(i for i, item in enumerate(items) if not item.startswith("Ajeno\n"))
                session.choose_row(dialog, row)
                app.click(session.button(dialog, "OK"))
                app.wait_window_gone(dialog)
                app.wait_log(rf" - INFO - Proyecto cargado: {re.escape(project.name)}$")
                linked_work_folder(session, project, duration, outside)
                session.quit(10.0)
            finally:
                app.kill()
        finally:
            if mounted:
                unmount(ws.projects)

        start_up_faults(binary, ws, x.display)


if __name__ == "__main__":
    main_guard(run)
