#!/usr/bin/env python3
"""Faults a user can run into, provoked from outside the running program.

1. The ffmpeg of a running export dies (killed from outside): the user sees the error box, the
   program stays usable, the partial file stays in the exports folder (never listed), and the
   next export works.
2. The program is closed while a cut runs (the window, or the session ending): it ends within its
   bounded waits, and the project's video is whole and playable (the old one or the cut one,
   never missing).
3. The next start: no temporary file of the cut and no partial export is left; a project whose project.json is
   corrupted is listed with the defaults, opening it shows the load error, and the other project
   still opens.

Usage: test_faults.py TAVELLO_BINARY ARTEFACTS_FOLDER
"""

import os
import re
import signal
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from tavello_driver import (Program, VirtualDisplay, check, check_log_format, decodes_whole, log,  # noqa: E402
                            main_guard, make_clip, poll, probe, scenario, send_wm_delete)
from tavello_flows import Session, read_project  # noqa: E402

# The program waits at most 5 s for each job when it closes, then a little longer at exit for a
# job that outlived that wait; the bound below leaves room for a busy machine on top.
CLOSE_DURING_JOB_LIMIT_S = 30.0


def export_child(app, exports):
    """(pid, output file) of the ffmpeg run that writes into the exports folder."""
    exports = exports.resolve()
    for pid, args in app.descendants():
        if args and Path(args[0]).name == "ffmpeg":
            # The program may pass paths relative to its working folder.
            outputs = [(app.cwd / arg).resolve() for arg in args[1:] if not arg.startswith("-")]
            written = [path for path in outputs if path.parent == exports]
            if written:
                return pid, written[-1]
    return None


def export_killed_from_outside(session, project):
    app, main = session.app, session.main
    exports = project / "exports"
    dialog = session.open_export_dialog()
    # Upscaling to the default target (3840x2160) makes the run long enough to be caught.
    app.click(app.wait_widget(dialog, name="upscale_check"))
    app.wait_widget(dialog, name="target_width_spin", enabled=True)
    preview = session.start_export(dialog)
    pid, output = poll("the export's ffmpeg", lambda: export_child(app, exports), timeout=60)
    poll("ffmpeg to write the partial file", lambda: output.exists() and output.stat().st_size > 0, timeout=120)
    app.screenshot("export_running")
    log(f"killing the export's ffmpeg (pid {pid})")
    os.kill(pid, signal.SIGKILL)

    box = session.box("Error")
    texts = session.texts(box)
    check(re.search(r"^Error al exportar:\n", texts, flags=re.M), f"the error box reads {texts!r}")
    app.screenshot("export_error")
    app.window_shot(box, "export_error")
    app.key("Return", window=box)
    app.wait_window_gone(box)
    app.wait_window_gone(preview)
    app.wait_log(r" - ERROR - Error exportando: ")
    check(output.exists(), f"the partial export {output} was removed after a tool failure")
    check(app.window(main)["enabled"], "the main window is disabled after the failed export")

    # The program goes on: a second export (light preset, no upscaling) succeeds. The dialog
    # remembers the upscale of the first one; keeping the resolution turns it off.
    before = set(exports.iterdir())
    dialog = session.open_export_dialog()
    app.wait_widget(dialog, name="upscale_check", checked=True)
    app.click(app.wait_widget(dialog, name="maintain_res_check", checked=False))
    app.wait_widget(dialog, name="upscale_check", checked=False)
    session.choose(dialog, "Ligero", name="preset_combo")
    preview = session.start_export(dialog)
    export = session.wait_export_done(project, preview, before=before)
    video = probe(export)
    check(video is not None and video["width"] == 1280 and video["height"] == 720,
          f"the second export {export} reads {video}")
    check(output.exists(), "the partial file of the failed export was removed by the next export")


def rendering_clip(app):
    """True while ffmpeg renders one of the cut's clips into its work folder."""
    for _, args in app.descendants():
        if args and Path(args[0]).name == "ffmpeg" and Path(args[-1]).parent.name == "_cut_segments_tmp":
            return True
    return False


def close_during_cut(session, project, duration):
    """The program is closed while a cut renders its clips. The user's close request meets the
    cut's progress dialog, which blocks the window; the session then ends (SIGTERM, as at
    log-out), which the program must turn into the same orderly close."""
    app, main = session.app, session.main
    input_path = app.ws.cwd / read_project(project)["input_path"]
    original = probe(input_path)
    # Four clips of 5 s at 720p: enough work that the cut still runs when the close comes, even
    # on a fast machine.
    segments = session.create_clips(project, (1.0, 7.0, 13.0, 19.0), duration)
    kept = sum(end - start for start, end in segments)
    session.apply_cut(count=len(segments))
    session.box(session.t("cut_running"))
    poll("the cut to render its clips", lambda: rendering_clip(app), timeout=60)
    app.screenshot("cut_running")

    log("closing the main window while the cut runs")
    send_wm_delete(app.display, main)
    time.sleep(0.5)
    if app.alive():
        log("the window is blocked by the progress dialog; the session ends instead (SIGTERM)")
        os.kill(app.process.pid, signal.SIGTERM)
    took = app.wait_exit(CLOSE_DURING_JOB_LIMIT_S)
    log(f"the program ended {took:.2f} s after the last request")
    check(app.process.returncode == 0, f"the program ended with code {app.process.returncode}")
    app.wait_log(r" - INFO - Deteniendo thread de corte\.\.\.$", timeout=1)

    video = probe(input_path)
    check(video is not None, f"the project's video {input_path} is missing or unreadable after the close")
    check(decodes_whole(input_path), f"the project's video {input_path} does not decode cleanly")
    whole = abs(video["duration"] - original["duration"]) < 0.3 or abs(video["duration"] - kept) < 0.3
    check(whole, f"the project's video lasts {video['duration']} s: neither the old "
                 f"{original['duration']} s nor the cut {kept:.3f} s")
    log(f"video after the close: {video['duration']:.2f} s (old {original['duration']:.2f} s, cut {kept:.2f} s)")


def corrupted_project(session, good, broken):
    app = session.app
    dialog, listing = session.open_project_dialog()
    meta = read_project(good)["project_metadata"]
    items = listing.get("items", [])
    expected_broken = session.listed_row(broken.name, "-", "-", broken)
    check(expected_broken in items, f"the corrupted project is not listed with the defaults: {items!r}")
    check(any(item.startswith(meta["title"]["es"] + "\n") for item in items),
          f"the good project is not listed by its title: {items!r}")
    app.screenshot("open_dialog_with_broken")
    session.choose_row(dialog, items.index(expected_broken))
    app.click(session.button(dialog, "OK"))
    box = session.box("Error")
    texts = session.texts(box)
    check(texts.startswith("No se pudo cargar el proyecto:\n"), f"the load error reads {texts!r}")
    app.screenshot("load_error")
    app.key("Return", window=box)
    app.wait_window_gone(box)
    app.wait_log(r" - ERROR - Error cargando proyecto: ")

    dialog, listing = session.open_project_dialog()
    items = listing.get("items", [])
    row = next(i for i, item in enumerate(items) if item.startswith(meta["title"]["es"] + "\n"))
    session.choose_row(dialog, row)
    app.click(session.button(dialog, "OK"))
    app.wait_window_gone(dialog)
    app.wait_log(rf" - INFO - Proyecto cargado: {re.escape(good.name)}$")
    app.wait_log(r" - INFO - Video cargado: ")


def run():
    binary, artefacts = sys.argv[1], sys.argv[2]
    with scenario("faults", artefacts) as ws, VirtualDisplay(ws.root) as x:
        clip = make_clip(ws.media / "long_take.mp4", seconds=30, size="1280x720")

        app = Program(binary, ws, x.display, "faults_first").start()
        try:
            session = Session(app, "es")
            project = session.new_project(clip)
            duration = probe(ws.cwd / read_project(project)["input_path"])["duration"]
            export_killed_from_outside(session, project)
            close_during_cut(session, project, duration)
        finally:
            app.kill()
        check(not ws.leftover_temporaries(jobs=False), f"preview folders left after the close: "
                                                       f"{ws.leftover_temporaries(jobs=False)}")
        partials = list((project / "exports").glob("*.partial.*"))
        check(len(partials) == 1, f"the failed export's partial file is not kept until the next start: {partials}")

        # A second project, whose file then gets corrupted.
        broken = project.parent / "project_19990101_000000"
        broken.mkdir()
        (broken / "input").mkdir()
        (broken / "project.json").write_text('{"name": "project_19990101_000000", "input_path": ', encoding="utf-8")

        app = Program(binary, ws, x.display, "faults_second").start()
        try:
            session = Session(app, "es")
            # The clean-up runs beside the window, once it is up.
            app.wait_log(r"Limpieza de temporales huérfanos terminada")
            # The running program may hold preview folders of its own; the jobs' files must be gone.
            check(not ws.leftover_temporaries(previews=False), f"temporary files left after the next start: "
                                                               f"{ws.leftover_temporaries(previews=False)}")
            app.wait_log(rf" - INFO - Temporal huérfano eliminado: .*{re.escape(partials[0].name)}$", timeout=1)
            corrupted_project(session, project, broken)
            session.quit(6.0)
        finally:
            app.kill()
        check_log_format(ws.app_log, tool_output_in_errors=True)
        check(not ws.leftover_temporaries(), f"temporary files left: {ws.leftover_temporaries()}")


if __name__ == "__main__":
    main_guard(run)
