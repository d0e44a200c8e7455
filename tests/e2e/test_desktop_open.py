#!/usr/bin/env python3
"""Opening videos the way the desktop hands them over.

A clip dragged from another program (a small drag source: xdotool cannot start a drag between
windows by itself) and dropped on the window's player becomes a new project; a second start with
a clip named on the command line (what "Open with Tavello" runs) makes a project from it once the
window shows, titled after it, and the first project is listed under File > Recent. A missing file
on the command line gets the new-project error box.

Usage: test_desktop_open.py TAVELLO_BINARY DRAG_SOURCE_BINARY ARTEFACTS_FOLDER
"""

import json
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from tavello_driver import (Program, VirtualDisplay, check, check_log_format, log, main_guard,  # noqa: E402
                            make_clip, poll, scenario)
from tavello_flows import Session  # noqa: E402

CLOSE_LIMIT_S = 6.0


def drag_and_drop(app, drag_source, clip, target):
    """Starts the drag source beside the window, presses on it and releases over `target` (a widget
    description with its screen rectangle). Returns the drag source's report."""
    report = app.ws.artefacts / "drag_source.txt"
    with open(report, "wb") as out:
        source = subprocess.Popen([str(drag_source), str(clip), "1180", "620"], env=app.env, stdout=out,
                                  stderr=subprocess.STDOUT, start_new_session=True)
    try:
        poll("the drag source to show", lambda: b"drag source ready" in report.read_bytes())
        window = poll("the drag source's window",
                      lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^tavello-drag-source$"],
                                             env=app.env, capture_output=True, text=True).stdout.split())
        check(len(window) == 1, f"drag source windows: {window}")
        app.xdotool("mousemove", "--sync", 1260, 680)
        app.xdotool("mousedown", 1)
        time.sleep(0.3)
        goal_x, goal_y = target["x"] + target["w"] // 2, target["y"] + target["h"] // 2
        # In steps: the drag follows the pointer and asks each window under it whether it takes
        # the drop.
        for step in range(1, 11):
            app.xdotool("mousemove", 1260 + (goal_x - 1260) * step // 10, 680 + (goal_y - 680) * step // 10)
            time.sleep(0.1)
        app.xdotool("mousemove", goal_x + 2, goal_y + 2)
        time.sleep(0.3)
        app.screenshot("dragging_over_player")
        app.xdotool("mouseup", 1)
        poll("the drop's outcome", lambda: b"drop result" in report.read_bytes())
        source.wait(timeout=30)
    finally:
        if source.poll() is None:
            source.kill()
            source.wait()
    return report.read_text(errors="replace")


def drop_start(binary, drag_source, ws, display, clip):
    app = Program(binary, ws, display, "drop").start()
    try:
        session = Session(app, "es")
        player = app.wait_widget(app.main_window, name="videoPlayer")
        report = drag_and_drop(app, drag_source, clip, player)
        check("drop result: copied" in report, f"the window did not take the drop: {report!r}")
        app.wait_log(r" - INFO - Video soltado en la ventana: .*dropped\.mp4$")
        app.wait_log(r" - INFO - Proyecto creado: project_\d{8}_\d{6}")
        app.wait_log(r" - INFO - Video cargado: .*dropped\.mp4$")
        session.no_error_box()
        project = poll("the dropped clip's project",
                       lambda: [p for p in ws.project_folders() if (p / "project.json").exists()])
        check(len(project) == 1, f"expected one project, found {project}")
        check((project[0] / "input" / "dropped.mp4").is_file(), "the dropped clip was not copied")
        poll("the title to name the project", lambda: app.window(app.main_window).get("title") == "dropped — Tavello")
        app.screenshot("dropped_project")
        session.quit(CLOSE_LIMIT_S)
    finally:
        app.kill()
    return project[0]


def command_line_start(binary, ws, display, clip, first_project):
    app = Program(binary, ws, display, "command_line").start(wait_for_main=False, args=[clip])
    try:
        app.main_window = app.wait_main_window(title=r"Tavello$")
        session = Session(app, "es")
        app.wait_log(r" - INFO - Video cargado: .*opened\.mp4$")
        session.no_error_box()
        poll("the title to name the project", lambda: app.window(app.main_window).get("title") == "opened — Tavello")
        projects = [p for p in ws.project_folders() if (p / "input" / "opened.mp4").is_file()]
        check(len(projects) == 1, f"the command line's clip made {projects}")
        settings = json.loads(ws.config_file.read_text(encoding="utf-8"))
        recent = [Path(p) for p in settings.get("recent_projects", [])]
        check(recent == [projects[0].resolve(), first_project.resolve()],
              f"recent projects in the settings: {recent}")
        app.screenshot("command_line_project")
        session.quit(CLOSE_LIMIT_S)
    finally:
        app.kill()


def missing_file_start(binary, ws, display):
    app = Program(binary, ws, display, "missing_file").start(wait_for_main=False, args=[ws.media / "nowhere.mp4"])
    try:
        app.main_window = app.wait_main_window(title=r"Tavello$")
        box = app.wait_window(title="^Error$", exclude={app.main_window})
        texts = "\n".join(app.window_texts(box))
        check("No se pudo procesar el video:" in texts, f"the error box says {texts!r}")
        app.screenshot("missing_file_error")
    finally:
        app.kill()


def run():
    binary, drag_source, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    with scenario("desktop_open", artefacts) as ws, VirtualDisplay(ws.root) as x:
        dropped = make_clip(ws.media / "dropped.mp4", seconds=3)
        opened = make_clip(ws.media / "opened.mp4", seconds=3)
        first = drop_start(binary, drag_source, ws, x.display, dropped)
        command_line_start(binary, ws, x.display, opened, first)
        missing_file_start(binary, ws, x.display)
        check_log_format(ws.app_log)
        log(f"screenshots in {ws.artefacts}")


if __name__ == "__main__":
    main_guard(run)
