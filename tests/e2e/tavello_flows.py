"""The user's steps in Tavello, each as a user does it (shortcuts, clicks on what the window
shows), for the end-to-end scenarios. Texts are the program's own, in the language in use."""

import json
import re
import time
from pathlib import Path

from tavello_driver import check, log, poll

TEXTS = {
    "es": {
        "new_project_dialog": "Nuevo Proyecto - Seleccionar Video",
        "play": "Reproducir", "pause": "Pausar",
        "create_clip": "Crear clip", "apply_clips": "Aplicar clips", "crop": "Crop",
        "confirm_cut": "Confirmar corte", "cut_summary": r"Se conservarán {count} clips",
        "crop_editor": "Editor de Crop", "apply_crop": "Aplicar Crop", "crop_preview": "Vista previa",
        "crop_confirm": r"Aplicar Crop \(Acción destructiva\)", "crop_size": "Dimensiones del crop: {size} píxeles",
        "crop_done": "Crop completado", "cut_running": "Cortando video", "cut_done": "Corte completado",
        "export_dialog": "Exportar Video", "export": "Exportar", "exporting": r"Exportando video\.\.\.",
        "open_dialog": "Abrir Proyecto", "created": "Creado:", "updated": "Actualizado:", "size": "Tamaño:", "kept": "versión anterior:",
        "original": "Original",
        "export_clips": "Exportar clips", "clips_lossless": "Sin pérdida, en fotogramas clave",
    },
    "en": {
        "new_project_dialog": "New Project - Select Video",
        "play": "Play", "pause": "Pause",
        "create_clip": "Create clip", "apply_clips": "Apply clips", "crop": "Crop",
        "confirm_cut": "Confirm cut", "cut_summary": r"A total of {count} clips will be preserved",
        "crop_editor": "Crop Editor", "apply_crop": "Apply Crop", "crop_preview": "Preview",
        "crop_confirm": r"Apply Crop \(Destructive action\)", "crop_size": "Crop dimensions: {size} pixels",
        "crop_done": "Crop completed", "cut_running": "Cutting video", "cut_done": "Cut completed",
        "export_dialog": "Export Video", "export": "Export", "exporting": r"Exporting video\.\.\.",
        "open_dialog": "Open Project", "created": "Created:", "updated": "Updated:", "size": "Size:", "kept": "previous version:",
        "original": "Original",
        "export_clips": "Export clips", "clips_lossless": "Lossless, on key frames",
    },
}


def size_text(size):
    """Bytes as the program shows them."""
    if size >= 1e9:
        return f"{size / 1e9:.2f} GB"
    if size >= 1e6:
        return f"{size / 1e6:.1f} MB"
    return f"{max(1, int(size / 1e3 + 0.5))} KB"


def read_project(folder):
    return json.loads((Path(folder) / "project.json").read_text(encoding="utf-8"))


def timeline_x(area, seconds, duration):
    """Screen x of a time on the timeline's drawing area at zoom 1 (the whole video in view)."""
    return area["x"] + round(seconds / duration * area["w"])


class Session:
    """One running program and the language its window is in."""

    def __init__(self, app, language="es"):
        self.app = app
        self.main = app.main_window
        self.language = language

    def t(self, key, **values):
        text = TEXTS[self.language][key]
        return text.format(**values) if values else text

    def no_error_box(self):
        """Fails at once, with its text, when the program shows an error box meanwhile."""
        for entry in self.app.windows().values():
            wid = int(entry["window"], 16)
            if entry.get("class") == "QMessageBox" and entry.get("title") == "Error" \
                    and wid in self.app.visible_window_ids():
                check(False, f"the program shows an error: {self.texts(wid)!r}"[:3000])
        return None

    def wait_log_or_error(self, pattern, timeout):
        """wait_log that gives up as soon as an error box shows."""
        regex = re.compile(pattern)
        return poll(f"log line /{pattern}/",
                    lambda: self.no_error_box() or next((line for line in self.app.log_text().splitlines()
                                                         if regex.search(line)), None) or self.app._check_alive(),
                    timeout=timeout, interval=0.3)

    def box(self, title, timeout=60):
        """A window of the program other than the main window whose title matches exactly."""
        return self.app.wait_window(title=f"^{title}$", exclude={self.main}, timeout=timeout)

    def texts(self, window):
        return "\n".join(self.app.window_texts(window))

    def button(self, window, text, **criteria):
        return self.app.wait_widget(window, cls="QPushButton", text=re.escape(text), **criteria)

    # --- File menu -------------------------------------------------------------------------

    def new_project(self, clip):
        """File > New Project (Ctrl+N), the clip's path typed into the file dialog; returns the new
        project's folder once the video plays."""
        app = self.app
        before = set(app.ws.project_folders())
        app.key("ctrl+n", window=self.main)
        dialog = self.box(self.t("new_project_dialog"))
        app.screenshot("file_dialog")
        app.type_text(str(clip))
        app.key("Return")
        app.wait_window_gone(dialog)
        app.wait_log(r" - INFO - Proyecto creado: project_\d{8}_\d{6}")
        app.wait_log(rf" - INFO - Video cargado: .*{re.escape(Path(clip).name)}$")
        new = poll("the new project folder", lambda: [p for p in app.ws.project_folders()
                                                       if p not in before and (p / "project.json").exists()])
        check(len(new) == 1, f"expected one new project folder, found {new}")
        return new[0]

    def switch_language(self, language):
        app = self.app
        label = language.upper()
        app.click(app.wait_widget(self.main, name="languageToggleButton", text=label))
        self.language = language
        poll(f"the window in {label}", lambda: app.wait_widget(self.main, name="languageToggleButton",
                                                               text=label).get("checked")
             and app.wait_widget(self.main, cls="QPushButton", text=self.t("create_clip")))
        poll(f"language {language} in the settings file",
             lambda: json.loads(app.ws.config_file.read_text(encoding="utf-8")).get("language") == language)

    def quit(self, limit):
        self.app.key("ctrl+q", window=self.main)
        took = self.app.wait_exit(limit)
        log(f"closed {took:.2f} s after Ctrl+Q")
        return took

    # --- player and timeline -------------------------------------------------------------------

    def pause(self):
        """Pauses the player and makes sure it stays paused: a video that has just been loaded may
        still be (re)starting its playback when the button is first read."""
        app = self.app

        def paused_for_good():
            button = app.wait_widget(self.main, name="playButton")
            if button.get("text") == self.t("pause"):
                app.click(button)
                app.wait_widget(self.main, name="playButton", text=self.t("play"))
            time.sleep(1.0)
            return app.wait_widget(self.main, name="playButton").get("text") == self.t("play")

        poll("the player paused for good", paused_for_good, timeout=30, interval=0)

    def click_timeline(self, seconds, duration):
        area = self.app.wait_widget(self.main, cls="TimelineArea")
        self.app.click_at(timeline_x(area, seconds, duration), area["y"] + area["h"] // 3)

    def create_clips(self, project, positions, duration):
        """Puts the playhead at each position with a click on the timeline and presses "Create
        clip"; returns the clips the project stored."""
        self.pause()
        for count, seconds in enumerate(positions, start=1):
            self.click_timeline(seconds, duration)
            self.app.click(self.button(self.main, self.t("create_clip")))
            poll(f"clip {count} in project.json",
                 lambda: len(read_project(project)["edit_graph"]["cut_segments"]) == count)
            # Cut mode shows the clip bar above the drawing area, which may move it.
            self.app.wait_widget(self.main, name="clipControlsBar")
            time.sleep(0.3)
        segments = read_project(project)["edit_graph"]["cut_segments"]
        log(f"clips stored: {segments}")
        return segments

    def playback_seconds(self):
        """The player's position in whole seconds, read from its "MM:SS / MM:SS" label."""
        text = self.app.wait_widget(self.main, name="timeLabel")["text"]
        minutes, seconds = text.split("/")[0].strip().split(":")
        return int(minutes) * 60 + int(seconds)

    def press(self, *keys):
        self.app.key(*keys, window=self.main)

    def mark_clips_with_keys(self, project, marks):
        """The cut as a keyboard user makes it: Home, Space to play, then each (key, second) of
        `marks` pressed once the player's time shows that second (I and O mark at the playhead,
        Delete removes the clip being edited), Space to pause. After every key the clips stored in
        project.json must have changed; returns them."""
        app = self.app
        self.press("Home")
        app.wait_widget(self.main, name="playButton", text=self.t("play"))
        self.press("space")
        app.wait_widget(self.main, name="playButton", text=self.t("pause"))
        for key, second in marks:
            before = read_project(project)["edit_graph"]["cut_segments"]
            poll(f"the player at {second} s", lambda: self.playback_seconds() >= second, timeout=60, interval=0.05)
            self.press(key)
            poll(f"the clips to change after {key} at {second} s",
                 lambda: read_project(project)["edit_graph"]["cut_segments"] != before)
            after = read_project(project)["edit_graph"]["cut_segments"]
            log(f"{key} at {second} s: clips {after}")
            # A screenshot takes a while: only where it does not hold up the next mark.
            if key == "Delete":
                self.app.screenshot("key_delete")
        self.press("space")
        app.wait_widget(self.main, name="playButton", text=self.t("play"))
        self.app.screenshot("keys_marked")
        return read_project(project)["edit_graph"]["cut_segments"]

    def apply_cut(self, count):
        """Apply clips, then the confirmation box; returns once the cut job has started."""
        self.app.click(self.button(self.main, self.t("apply_clips")))
        confirm = self.box(self.t("confirm_cut"))
        texts = self.texts(confirm)
        check(re.search(self.t("cut_summary", count=count), texts), f"the cut confirmation reads {texts!r}")
        self.app.screenshot("cut_confirmation")
        self.app.key("Return", window=confirm)  # the accept button is the default

    def export_clips(self, count, lossless=False, label="export_clips"):
        """The button beside Apply clips, its dialog (a file per clip, exact unless `lossless`),
        Export; returns once the log says the files are written."""
        app = self.app
        app.click(self.button(self.main, self.t("export_clips")))
        dialog = self.box(self.t("export_clips"))
        if lossless:
            self.choose(dialog, self.t("clips_lossless"), name="clipsMode")
        app.screenshot(f"{label}_dialog")
        app.window_shot(dialog, label)
        app.click(self.button(dialog, self.t("export")))
        app.wait_window_gone(dialog)
        self.wait_log_or_error(rf" - INFO - Clips exportados: {count} archivo\(s\)$", timeout=240)
        app.screenshot(f"{label}_done")

    def undo_edit(self, what="Corte", redo=False):
        """Ctrl+Z right after a cut or crop (Ctrl+Shift+Z for the redo); returns once the restored
        video plays again."""
        self.app.key("ctrl+shift+z" if redo else "ctrl+z", window=self.main)
        self.wait_log_or_error(rf" - INFO - {what} {'rehecho' if redo else 'deshecho'}: ", timeout=120)
        self.app.screenshot("after_redo" if redo else "after_undo")

    def snapshot(self):
        """Shift+S: the picture under the playhead saved as a PNG; returns its time and path."""
        self.app.key("shift+s", window=self.main)
        saved = self.wait_log_or_error(r" - INFO - Instantánea guardada: ", timeout=60)
        taken = self.wait_log_or_error(r" - INFO - Instantánea en [0-9.]+ s: ", timeout=5)
        time_ = float(re.search(r"Instantánea en ([0-9.]+) s", taken).group(1))
        return time_, self.app.cwd / saved.split("Instantánea guardada: ", 1)[1].strip()

    def finish_cut(self):
        self.wait_log_or_error(r"Corte completado exitosamente - recargando proyecto", timeout=240)
        done = self.box(self.t("cut_done"))
        self.app.screenshot("cut_done")
        self.app.key("Return", window=done)
        self.app.wait_window_gone(done)

    def choose(self, window, item, **criteria):
        """Picks an item of a combo box the way a user does: a click opens the list, arrow keys
        move to the item, Return takes it."""
        app = self.app
        combo = app.wait_widget(window, **criteria)
        items = combo.get("items", [])
        check(item in items, f"{item!r} is not among {items}")
        before = max((entry["seq"] for entry in app.windows().values()), default=0)
        app.click(combo)  # opens the list, which takes the keyboard
        # Keys sent before the list is up would go to the closed box, and Return to the dialog's
        # default button.
        poll("the combo box's list to open",
             lambda: any(entry.get("class") == "QComboBoxPrivateContainer" and entry["seq"] > before
                         for entry in app.windows().values()))
        # The list opens on the box's current item, whatever it was when the box was first found.
        steps = items.index(item) - app.wait_widget(window, **criteria).get("index", 0)
        app.key(*(["Down" if steps > 0 else "Up"] * abs(steps)), "Return")
        app.wait_widget(window, **criteria, text=re.escape(item))

    # --- crop ----------------------------------------------------------------------------------

    def crop(self, preset, expected_size):
        app = self.app
        app.click(self.button(self.main, self.t("crop")))
        dialog = self.box(self.t("crop_editor"))
        items = app.wait_widget(dialog, cls="QComboBox").get("items", [])
        check(items[:5] == [self.t("original"), "16:9", "9:16", "1:1", "4:3"], f"aspect presets read {items}")
        self.choose(dialog, preset, cls="QComboBox")
        # Let a picture show: play a moment, then black out what the crop throws away.
        app.click(app.wait_widget(dialog, name="cropPlayButton", text=self.t("play")))
        app.wait_widget(dialog, name="cropPlayButton", text=self.t("pause"))
        app.click(app.wait_widget(dialog, cls="QPushButton", text=self.t("crop_preview")))
        app.wait_widget(dialog, cls="QPushButton", text=self.t("crop_preview"), checked=True)
        time.sleep(1.0)
        app.click(app.wait_widget(dialog, name="cropPlayButton", text=self.t("pause")))
        app.wait_widget(dialog, name="cropPlayButton", text=self.t("play"))
        time.sleep(0.5)
        app.screenshot("crop_dialog")
        app.window_shot(dialog, "crop_dialog")
        app.click(self.button(dialog, self.t("apply_crop")))
        confirm = app.wait_window(title=f"^{self.t('crop_confirm')}$", exclude={self.main, dialog})
        texts = self.texts(confirm)
        check(self.t("crop_size", size=expected_size) in texts, f"the crop confirmation reads {texts!r}")
        app.key("Return", window=confirm)  # the apply button is the default
        self.wait_log_or_error(r"Crop completado exitosamente - recargando proyecto", timeout=240)
        done = self.box(self.t("crop_done"))
        app.screenshot("crop_done")
        app.key("Return", window=done)
        app.wait_window_gone(done)

    # --- export --------------------------------------------------------------------------------

    def open_export_dialog(self):
        self.app.key("ctrl+e", window=self.main)
        return self.box(self.t("export_dialog"))

    def start_export(self, dialog):
        """Presses Export in the dialog; returns the preview window."""
        # Counted before the click: a short export may be over (and its folder opened) before
        # the caller gets to wait for it.
        self.opened_before_export = len(self.app.ws.opened_folders())
        self.app.click(self.button(dialog, self.t("export")))
        self.app.wait_window_gone(dialog)
        return self.box(self.t("exporting"))

    def wait_export_done(self, project, preview, before=()):
        """The new file in the exports folder once the program has opened that folder."""
        app = self.app
        opened_before = self.opened_before_export
        poll("the exports folder to be opened",
             lambda: self.no_error_box() or len(app.ws.opened_folders()) > opened_before, timeout=300, interval=0.3)
        opened = app.cwd / app.ws.opened_folders()[-1]  # a relative path is relative to the program's folder
        check(opened.resolve() == (Path(project) / "exports").resolve(),
              f"the program opened {app.ws.opened_folders()[-1]} instead of the exports folder")
        new = [p for p in (Path(project) / "exports").iterdir() if p not in before]
        check(len(new) == 1, f"expected one new exported file, found {new}")
        app.wait_window_gone(preview, timeout=30)  # it closes 2 s after the end
        return new[0]

    # --- open project dialog ---------------------------------------------------------------

    def open_project_dialog(self):
        self.app.key("ctrl+o", window=self.main)
        dialog = self.box(self.t("open_dialog"))
        return dialog, self.app.wait_widget(dialog, cls="QListWidget")

    def choose_row(self, dialog, row):
        """Makes a row of the project list current: a click on the first row, then arrow keys."""
        app = self.app
        listing = app.wait_widget(dialog, cls="QListWidget")
        app.click_at(listing["x"] + listing["w"] // 2, listing["y"] + 12)
        if row:
            app.key(*(["Down"] * row))
        poll(f"row {row} to be current", lambda: app.wait_widget(dialog, cls="QListWidget").get("current") == row)

    def listed_row(self, name, created, updated, folder):
        """A row of the open-project dialog: the title, the dates, and the folder's size on the
        disk with the share of the video kept for an undo."""
        folder = Path(folder)
        size = sum(p.stat().st_size for p in folder.rglob("*") if p.is_file() and not p.is_symlink()) if folder.is_dir() else 0
        kept = 0
        record = folder / "input" / "previous" / "kept.json"
        if record.is_file():
            kept = (record.parent / json.loads(record.read_text(encoding="utf-8"))["video"]).stat().st_size
        line = f"{self.t('size')} {size_text(size)}" + (f" ({self.t('kept')} {size_text(kept)})" if kept else "")
        return f"{name}\n{self.t('created')} {created}\n{self.t('updated')} {updated}\n{line}"
