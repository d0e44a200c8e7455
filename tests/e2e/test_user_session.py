#!/usr/bin/env python3
"""The whole program as a user runs it, driven from outside with keyboard and mouse.

First start in an empty folder: File > New Project with a generated clip, switch to English,
mark clips with the keys while the video plays (Space, I, O, Delete), export them as files of
their own, then cut, crop to 1:1,
export with the dialog's defaults, quit with Ctrl+Q. Then what the run left on disk is checked from outside. Second start in the same folder:
Ctrl+O lists the project with its title and times, opens it and plays it.

Usage: test_user_session.py TAVELLO_BINARY ARTEFACTS_FOLDER
"""

import json
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from tavello_driver import (Program, VirtualDisplay, check, check_log_format, check_project_file_format,  # noqa: E402
                            decodes_whole, log, main_guard, make_clip, poll, probe, scenario)
from tavello_flows import Session, read_project  # noqa: E402

CLIP_SECONDS = 10
CLOSE_LIMIT_S = 6.0
# Keys pressed while the video plays, each once the player shows that second: a clip from 1 s to
# 4 s, a second one from 5 s that Delete takes away again, a last one from 6 s to 8 s.
KEY_MARKS = (("i", 1), ("o", 4), ("i", 5), ("Delete", 5), ("i", 6), ("o", 8))


def packet_times(path):
    """The presentation times of the first video stream's pictures, from the file's own clock."""
    result = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "packet=pts_time:format=start_time", "-of", "json", str(path)],
                            capture_output=True, text=True, timeout=60)
    data = json.loads(result.stdout or "{}")
    origin = float(data.get("format", {}).get("start_time", 0) or 0)
    return sorted(float(p["pts_time"]) - origin for p in data.get("packets", []) if "pts_time" in p)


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
        check(duration > KEY_MARKS[-1][1] + 1, f"the clip lasts {duration} s")
        segments = session.mark_clips_with_keys(project, KEY_MARKS)
        check(len(segments) == 2 and 1.0 <= segments[0][0] < 4.0 <= segments[0][1] < 5.0
              and 6.0 <= segments[1][0] < 8.0 <= segments[1][1] < duration,
              f"clips {segments} are not where the keys marked them")
        app.screenshot("two_clips")
        app.window_shot(main, "two_clips")
        kept = sum(end - start for start, end in segments)

        # Each clip as a file of its own first: the video stays as it was.
        source_times = packet_times(input_path)
        session.export_clips(count=2)
        clip_files = sorted((project / "exports").iterdir())
        check(len(clip_files) == 2, f"exports after Export clips: {[p.name for p in clip_files]}")
        for (start, end), path in zip(segments, clip_files):
            wanted = sum(1 for t in source_times if start - 0.001 <= t < end - 0.001)
            found = len(packet_times(path))
            check(found == wanted, f"{path.name} holds {found} pictures, the clip {start}-{end} s {wanted}")
            check(decodes_whole(path), f"{path.name} does not decode cleanly")
        check(probe(input_path)["duration"] == duration, "Export clips changed the project's video")
        clip_names = [p.name for p in clip_files]

        original = input_path.read_bytes()
        session.apply_cut(count=2)
        session.finish_cut()
        after_cut = probe(input_path)
        check(after_cut and abs(after_cut["duration"] - kept) < 0.3,
              f"after the cut the video lasts {after_cut and after_cut['duration']} s, the clips {kept:.3f} s")
        app.screenshot("after_cut")
        cut = input_path.read_bytes()

        # Ctrl+Z right after the cut: the video before it, byte for byte, and its clips; the redo
        # brings the cut back.
        session.undo_edit()
        check(input_path.read_bytes() == original, "the undone cut did not bring back the video as it was")
        check(read_project(project)["edit_graph"]["cut_segments"] == segments,
              f"the undone cut's clips are {read_project(project)['edit_graph']['cut_segments']}, were {segments}")
        session.undo_edit(redo=True)
        check(input_path.read_bytes() == cut, "the redone cut is not the cut's result")
        check(read_project(project)["edit_graph"]["cut_segments"] == [], "the redone cut left clips")

        session.crop("1:1", expected_size="240x240")
        app.screenshot("after_crop")

        preview = session.start_export(session.open_export_dialog())
        app.screenshot("export_preview")
        export = session.wait_export_done(project, preview, before=[project / "exports" / name for name in clip_names])
        app.screenshot("exported")

        session.quit(CLOSE_LIMIT_S)
        return project, input_path, kept, export, clip_names
    finally:
        app.kill()


def check_first_run(ws, project, input_path, kept, export, clip_names):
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

    check(sorted(p.name for p in (project / "exports").iterdir()) == sorted([export.name] + clip_names),
          "exports folder contents")
    exported = probe(export)
    check(exported is not None, f"{export} is not readable")
    check((exported["width"], exported["height"]) == (video["width"], video["height"]),
          f"the export is {exported['width']}x{exported['height']}, the video {video['width']}x{video['height']}")
    check(abs(exported["duration"] - video["duration"]) < 0.3, f"the export lasts {exported['duration']} s")

    config = json.loads(ws.config_file.read_text(encoding="utf-8"))
    # The language, the project as the one recent project, the window's place at quit, and the
    # export dialog's last choices.
    check(set(config) == {"language", "recent_projects", "window_geometry", "window_maximized", "export"},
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
        expected = session.listed_row("holiday", meta["created_at"], meta["updated_at"], project)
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
        project, input_path, kept, export, clip_names = first_start(binary, ws, x.display, clip)
        check_first_run(ws, project, input_path, kept, export, clip_names)
        second_start(binary, ws, x.display, project)
        log(f"screenshots in {ws.artefacts}")


if __name__ == "__main__":
    main_guard(run)
