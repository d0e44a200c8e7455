#!/usr/bin/env python3
"""The whole program as a user runs it, driven from outside with keyboard and mouse.

First start in an empty folder: File > New Project with a generated clip, switch to English,
keep two clips on the timeline and cut, crop to 1:1, export with the dialog's defaults, quit with
Ctrl+Q. Then what the run left on disk is checked from outside. Second start in the same folder:
Ctrl+O lists the project with its title and times, opens it and plays it.

Usage: test_user_session.py TAVELLO_BINARY ARTEFACTS_FOLDER
"""

import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from tavello_driver import (Program, VirtualDisplay, check, check_log_format, check_project_file_format,  # noqa: E402
                            decodes_whole, log, main_guard, make_clip, poll, probe, scenario)
from tavello_flows import Session, read_project  # noqa: E402

CLIP_SECONDS = 10
CLOSE_LIMIT_S = 6.0
# A clip is rendered from the playhead: 5 s where there is room, 1 s where there is less.
PLAYHEAD_POSITIONS = (1.0, 7.0)


def first_start(binary, ws, display, clip):
    app = Program(binary, ws, display, "first_start").start()
    try:
        session = Session(app, "es")
        main = app.main_window
        app.wait_widget(main, name="languageToggleButton", text="ES")
        app.screenshot("started")

        project = session.new_project(clip)
        app.screenshot("project_loaded")
        session.switch_language("en")
        app.screenshot("english")
        app.window_shot(main, "main_english")

        input_path = ws.cwd / read_project(project)["input_path"]
        duration = probe(input_path)["duration"]
        segments = session.create_clips(project, PLAYHEAD_POSITIONS, duration)
        check(len(segments) == 2 and segments[0][0] < 2.0 and segments[1][0] > 6.0,
              f"clips {segments} are not at the two playhead positions")
        app.screenshot("two_clips")
        app.window_shot(main, "two_clips")
        kept = sum(end - start for start, end in segments)
        session.apply_cut(count=2)
        session.finish_cut()
        after_cut = probe(input_path)
        check(after_cut and abs(after_cut["duration"] - kept) < 0.3,
              f"after the cut the video lasts {after_cut and after_cut['duration']} s, the clips {kept:.3f} s")
        app.screenshot("after_cut")

        session.crop("1:1", expected_size="240x240")
        app.screenshot("after_crop")

        preview = session.start_export(session.open_export_dialog())
        app.screenshot("export_preview")
        export = session.wait_export_done(project, preview)
        app.screenshot("exported")

        session.quit(CLOSE_LIMIT_S)
        return project, input_path, kept, export
    finally:
        app.kill()


def check_first_run(ws, project, input_path, kept, export):
    check(ws.project_folders() == [project], f"project folders: {ws.project_folders()}")
    document = check_project_file_format(project / "project.json")
    graph = document["edit_graph"]
    check(graph["cut_segments"] == [] and graph["cut_start"] is None and graph["cut_end"] is None,
          f"the cut fields are still set after the cut: {graph}")
    check(graph["crop"]["preset"] == "original", f"the crop is not reset after the crop: {graph['crop']}")
    meta = document["project_metadata"]
    check(meta["title"] == {"es": "holiday", "en": "holiday"}, f"title {meta['title']}")
    check(meta["source_file"] == "holiday.mp4", f"source_file {meta['source_file']}")
    check(Path(document["input_path"]).name == "holiday.mp4", f"input_path {document['input_path']}")

    video = probe(input_path)
    check(video is not None, f"{input_path} is not readable")
    check(video["width"] == video["height"] == 240, f"the project's video is {video['width']}x{video['height']}")
    check(abs(video["duration"] - kept) < 0.3, f"the project's video lasts {video['duration']} s, clips {kept:.3f} s")
    check(decodes_whole(input_path), f"{input_path} does not decode cleanly")

    check([p.name for p in (project / "exports").iterdir()] == [export.name], "exports folder contents")
    exported = probe(export)
    check(exported is not None, f"{export} is not readable")
    check((exported["width"], exported["height"]) == (video["width"], video["height"]),
          f"the export is {exported['width']}x{exported['height']}, the video {video['width']}x{video['height']}")
    check(abs(exported["duration"] - video["duration"]) < 0.3, f"the export lasts {exported['duration']} s")

    config = json.loads(ws.config_file.read_text(encoding="utf-8"))
    # The language, the project as the one recent project, and the window's place at quit.
    check(set(config) == {"language", "recent_projects", "window_geometry", "window_maximized"},
          f"settings file holds {config}")
    check(config["language"] == "en", f"settings file holds {config}")
    check(config["recent_projects"] == [str(project.resolve())], f"recent projects {config['recent_projects']}")
    check(isinstance(config["window_geometry"], str) and config["window_geometry"]
          and config["window_maximized"] is False, f"window state {config}")
    check_log_format(ws.app_log)
    check(not ws.leftover_temporaries(), f"temporary files left: {ws.leftover_temporaries()}")


def second_start(binary, ws, display, project):
    document = read_project(project)
    app = Program(binary, ws, display, "second_start").start()
    try:
        session = Session(app, "en")
        main = app.main_window
        check(app.wait_widget(main, name="languageToggleButton", text="EN").get("checked"),
              "the second start is not in English")
        dialog, listing = session.open_project_dialog()
        meta = document["project_metadata"]
        expected = session.listed_row("holiday", meta["created_at"], meta["updated_at"])
        check(listing.get("items") == [expected], f"the project list shows {listing.get('items')!r}, "
                                                  f"expected [{expected!r}]")
        app.screenshot("open_dialog")
        app.window_shot(dialog, "open_dialog")
        app.click(session.button(dialog, "OK"))
        app.wait_window_gone(dialog)
        app.wait_log(rf" - INFO - Proyecto cargado: {document['name']}$")
        app.wait_log(r" - INFO - Video cargado: .*holiday\.mp4$")
        # Playing: the player's button offers Pause and its time moves on.
        app.wait_widget(main, name="playButton", text=session.t("pause"))
        first = app.wait_widget(main, name="timeLabel")["text"]
        poll("the playback time to move", lambda: app.wait_widget(main, name="timeLabel")["text"] != first)
        app.screenshot("reopened_playing")
        session.quit(CLOSE_LIMIT_S)
    finally:
        app.kill()
    check_log_format(ws.app_log)
    check(not ws.leftover_temporaries(), f"temporary files left: {ws.leftover_temporaries()}")


def run():
    binary, artefacts = sys.argv[1], sys.argv[2]
    with scenario("user_session", artefacts) as ws, VirtualDisplay(ws.root) as x:
        clip = make_clip(ws.media / "holiday.mp4", seconds=CLIP_SECONDS)
        project, input_path, kept, export = first_start(binary, ws, x.display, clip)
        check_first_run(ws, project, input_path, kept, export)
        second_start(binary, ws, x.display, project)
        log(f"screenshots in {ws.artefacts}")


if __name__ == "__main__":
    main_guard(run)
