#!/usr/bin/env python3
"""Every window on a 1366x768 laptop screen, with an hour-long video.

A 62-minute video becomes a new project; the main window with its timeline, the crop editor (which
must open on a picture, not a black area), the export dialog and the running export's preview, and
the open-project dialog with each of its two delete panels, in Spanish and in English, are each
checked from outside: every widget the program describes lies on the screen. Each is saved as a
picture for the user guide (doc_*.png in the artefacts folder).

Usage: test_laptop_screen.py TAVELLO_BINARY ARTEFACTS_FOLDER
"""

import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from tavello_driver import Program, VirtualDisplay, check, log, main_guard, poll, scenario  # noqa: E402
from tavello_flows import Session  # noqa: E402

SCREEN = (1366, 768)
MINUTES = 62

TEXTS = {
    "es": {"delete": "Eliminar Proyecto", "delete_all": "Eliminar Todos", "cancel": "Cancelar",
           "undone": "Esta acción no se puede deshacer.",
           "consent_all": "Entiendo que esta acción eliminará todos los proyectos de forma permanente"},
    "en": {"delete": "Delete Project", "delete_all": "Delete All", "cancel": "Cancel",
           "undone": "This action cannot be undone.",
           "consent_all": "I understand this action will permanently delete all projects"},
}


def long_clip(path):
    """An hour-long 320x240 video at four frames a second: made in seconds, long on the timeline,
    and long enough to export that its preview can be looked at."""
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=4",
                    "-t", str(MINUTES * 60), "-c:v", "libx264", "-preset", "ultrafast", "-g", "40",
                    "-pix_fmt", "yuv420p", str(path)], check=True, timeout=600)
    return path


def check_on_screen(app, window_id, what):
    """Every visible widget of the window lies on the screen."""
    entry = poll(f"the description of {what}", lambda: app.window(window_id))
    width, height = SCREEN
    outside = [f"{w.get('class')}#{w.get('name', '')} '{w.get('text', '')[:30]}' at "
               f"{w['x']},{w['y']} {w['w']}x{w['h']}"
               for w in entry.get("widgets", [])
               if w["w"] > 0 and w["h"] > 0
               and (w["x"] < 0 or w["y"] < 0 or w["x"] + w["w"] > width or w["y"] + w["h"] > height)]
    check(not outside, f"{what}: widgets past the {width}x{height} screen: {outside[:8]}")


def window_picture(app, window_id, label, width=800):
    """A picture of one window cut from a picture of the whole screen (quick: a window that
    closes meanwhile does not hold it up), and its small copy for the user guide (doc_<label>.png)."""
    entry = poll(f"the description of window 0x{window_id:x}", lambda: app.window(window_id))
    screen = app.screenshot(label)
    subprocess.run(["convert", str(screen), "-crop", f"{entry['w']}x{entry['h']}+{entry['x']}+{entry['y']}", "+repage",
                    "-resize", f"{width}x>", "-colors", "256", f"PNG8:{app.ws.artefacts / f'doc_{label}.png'}"],
                   capture_output=True, timeout=120)


def open_dialog_panels(app, session, language):
    """The open-project dialog with each delete panel; every text of the panel is there."""
    texts = TEXTS[language]
    for button, label, consent in (("delete", "open_project_delete", None),
                                   ("delete_all", "open_project_delete_all", texts["consent_all"])):
        dialog, _ = session.open_project_dialog()
        app.click(session.button(dialog, texts[button]))
        app.wait_widget(dialog, cls="QCheckBox")
        time.sleep(0.5)
        shown = session.texts(dialog)
        check(texts["undone"] in shown, f"the {button} panel does not read '{texts['undone']}': {shown!r}")
        if consent:
            app.wait_widget(dialog, cls="QCheckBox", text=consent)
        check_on_screen(app, dialog, f"the open-project dialog with its {button} panel ({language})")
        window_picture(app, dialog, f"{label}_{language}")
        app.key("Escape", window=dialog)
        app.wait_window_gone(dialog)


def run_program(binary, ws, display, clip):
    app = Program(binary, ws, display, "laptop").start()
    try:
        session = Session(app, "es")
        main = app.main_window
        project = session.new_project(clip)
        session.pause()
        time.sleep(1.0)
        check_on_screen(app, main, "the main window")
        window_picture(app, main, "timeline_long_video", width=1000)

        # The crop editor opens on the frame the main player shows, without Play.
        app.click(session.button(main, session.t("crop")))
        crop = session.box(session.t("crop_editor"))
        app.wait_widget(crop, name="cropPlayButton", text=session.t("play"))
        time.sleep(2.0)
        check_on_screen(app, crop, "the crop editor")
        window_picture(app, crop, "crop_dialog")
        app.key("Escape", window=crop)
        app.wait_window_gone(crop)

        export_dialog = session.open_export_dialog()
        check_on_screen(app, export_dialog, "the export dialog")
        window_picture(app, export_dialog, "export_dialog")
        preview = session.start_export(export_dialog)
        # A moment for the preview's first frame; the export may end meanwhile (the window then
        # shows its completion for 2 s and closes by itself).
        time.sleep(1.0)
        check_on_screen(app, preview, "the export preview")
        window_picture(app, preview, "export_preview")
        app.wait_window_gone(preview, timeout=300)

        # A 5-s clip on an hour-long timeline is a sliver: its markers show, its labels do not.
        session.pause()
        app.click(session.button(main, session.t("create_clip")))
        app.wait_widget(main, name="clipControlsBar")
        time.sleep(1.0)
        check_on_screen(app, main, "the main window with a clip")
        window_picture(app, main, "timeline_long_video_clip", width=1000)

        for language in ("es", "en"):
            if language != session.language:
                session.switch_language(language)
            open_dialog_panels(app, session, language)

        session.quit(10.0)
        return project
    finally:
        app.kill()


def run():
    binary, artefacts = sys.argv[1], sys.argv[2]
    with scenario("laptop_screen", artefacts) as ws, VirtualDisplay(ws.root) as x:
        clip = long_clip(ws.media / "charla.mp4")
        run_program(binary, ws, x.display, clip)
        log(f"screenshots in {ws.artefacts}")


if __name__ == "__main__":
    main_guard(run)
