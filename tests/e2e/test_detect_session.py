#!/usr/bin/env python3
"""Finding the cut points of a talk by its sound, as a user does: a new project from a video with
two pauses, Detect > Silences through the menu bar, the dialog's defaults (keep the parts between
the silences), Detect; the clips marked are the three parts between the pauses, and applying them
leaves a video without the pauses.

Usage: test_detect_session.py TAVELLO_BINARY ARTEFACTS_FOLDER
"""

import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from tavello_driver import Program, VirtualDisplay, check, log, main_guard, poll, probe, scenario  # noqa: E402
from tavello_flows import Session, read_project  # noqa: E402

SECONDS = 10
PAUSES = [(2.0, 3.0), (6.5, 7.5)]
FRAME = 1 / 25


def talk(path):
    """Ten seconds at 25 fps: a tone that stops over the pauses."""
    quiet = "+".join(f"between(t,{start},{end})" for start, end in PAUSES)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=size=320x240:rate=25:duration={SECONDS}",
                    "-f", "lavfi", "-i", f"sine=f=300:sample_rate=48000:duration={SECONDS},volume=0:enable='{quiet}'",
                    "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le", str(path)], check=True, timeout=120)
    return path


def menu_entry(app, main, title, entry):
    """Opens `title` on the menu bar with a click and clicks its `entry`."""
    bar = app.wait_widget(main, cls="QMenuBar")
    item = next((a for a in bar.get("actions", []) if a["text"] == title), None)
    check(item is not None, f"no {title!r} on the menu bar: {[a['text'] for a in bar.get('actions', [])]}")
    before = max((window["seq"] for window in app.windows().values()), default=0)
    app.click_at(item["x"] + item["w"] // 2, item["y"] + item["h"] // 2)

    def opened():
        for window in app.windows().values():
            if window.get("class") == "QMenu" and window["seq"] > before:
                found = next((a for a in window.get("actions", []) if a["text"] == entry), None)
                if found:
                    return found
        return None
    target = poll(f"the {title} menu with {entry!r}", opened, timeout=20)
    check(target["enabled"], f"{entry!r} is disabled")
    app.click_at(target["x"] + target["w"] // 2, target["y"] + target["h"] // 2)


def run():
    binary, artefacts = sys.argv[1], sys.argv[2]
    with scenario("detect_session", artefacts) as ws, VirtualDisplay(ws.root) as x:
        clip = talk(ws.media / "talk.mkv")
        app = Program(binary, ws, x.display, "detect").start()
        try:
            session = Session(app, "es")
            main = app.main_window
            project = session.new_project(clip)
            session.pause()
            input_path = ws.cwd / read_project(project)["input_path"]

            menu_entry(app, main, "Detectar", "Silencios…")
            dialog = session.box("Silencios")
            app.screenshot("detect_dialog")
            app.window_shot(dialog, "detect_dialog")
            app.click(session.button(dialog, "Detectar"))
            session.wait_log_or_error(r" - INFO - Detección terminada: ", timeout=120)
            clips = poll("the clips in project.json", lambda: read_project(project)["edit_graph"]["cut_segments"] or None)
            expected = [(0.0, PAUSES[0][0]), (PAUSES[0][1], PAUSES[1][0]), (PAUSES[1][1], SECONDS)]
            log(f"clips after Detect: {clips}")
            check(len(clips) == len(expected) and all(abs(a - b) <= FRAME + 1e-6 for clip, want in zip(clips, expected)
                                                      for a, b in zip(clip, want)),
                  f"the clips {clips} are not the parts between the pauses {expected}")
            app.screenshot("detected_clips")

            session.apply_cut(count=3)
            session.finish_cut()
            kept = sum(end - start for start, end in clips)
            after = probe(input_path)
            check(after and abs(after["duration"] - kept) < 0.1,
                  f"after the cut the video lasts {after and after['duration']} s, the parts {kept:.3f} s")
            app.screenshot("after_cut")
            session.quit(6.0)
        finally:
            app.kill()
        log(f"screenshots in {ws.artefacts}")


if __name__ == "__main__":
    main_guard(run)
