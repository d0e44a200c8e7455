#!/usr/bin/env python3
"""The effects panel beside the player and the stills on the timeline, as a user sees them.

The settings remember the panel as shown: the window opens with it beside the player. A new
project's stills appear along the track once the thumbnail job is done. Dragging on the track
moves the picture before the button is let go (the player's own time label follows), and where
the drag ends is where the player stays. The window's picture is kept for the user guide.

Usage: test_effects_view.py TAVELLO_BINARY ARTEFACTS_FOLDER
"""

import json
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from tavello_driver import Program, VirtualDisplay, check, log, main_guard, make_clip, poll, scenario  # noqa: E402
from tavello_flows import Session, timeline_x  # noqa: E402

CLIP_SECONDS = 10
STILLS = 20


def run():
    binary, artefacts = sys.argv[1], sys.argv[2]
    with scenario("effects_view", artefacts) as ws, VirtualDisplay(ws.root) as x:
        clip = make_clip(ws.media / "harbour.mp4", seconds=CLIP_SECONDS)
        ws.config_file.parent.mkdir(parents=True, exist_ok=True)
        ws.config_file.write_text(json.dumps({"language": "en", "effects_panel_visible": True}), encoding="utf-8")
        app = Program(binary, ws, x.display, "effects_view").start()
        try:
            session = Session(app, "en")
            main = app.main_window
            panel = app.wait_widget(main, name="effectsPanel")
            player = app.wait_widget(main, name="videoPlayer")
            check(panel["x"] >= player["x"] + player["w"], f"the panel {panel} is not right of the player {player}")

            project = session.new_project(clip)
            session.pause()
            thumbs = project / "cache" / "thumbs"
            poll(f"{STILLS} stills in {thumbs}", lambda: len(list(thumbs.glob("thumb_*.jpg"))) == STILLS, timeout=120)
            # The job's end reaches the window a moment after its last file.
            time.sleep(1.5)

            # Press at 2 s and drag to 6 s without letting go: the player's time follows.
            area = app.wait_widget(main, cls="TimelineArea")
            y = area["y"] + area["h"] // 3
            app.xdotool("mousemove", "--sync", timeline_x(area, 2.0, CLIP_SECONDS), y)
            app.xdotool("mousedown", 1)
            for seconds in (3.0, 4.0, 5.0, 6.2):
                app.xdotool("mousemove", "--sync", timeline_x(area, seconds, CLIP_SECONDS), y)
                time.sleep(0.05)
            poll("the player's time at 00:06 during the drag",
                 lambda: app.wait_widget(main, name="timeLabel", text=r"00:06 / 00:10"), timeout=10)
            app.screenshot("dragging")
            app.xdotool("mouseup", 1)
            # The panel's preview catches up at its next refresh (every 2 s).
            time.sleep(3.0)
            app.wait_widget(main, name="timeLabel", text=r"00:06 / 00:10")
            app.screenshot("effects_and_stills")
            app.window_shot(main, "effects_thumbnails", width=1000)

            session.quit(6.0)
        finally:
            app.kill()
        settings = json.loads(ws.config_file.read_text(encoding="utf-8"))
        check(settings.get("effects_panel_visible") is True and settings.get("language") == "en",
              f"settings after the run: {settings}")
        log(f"screenshots in {ws.artefacts}")


if __name__ == "__main__":
    main_guard(run)
