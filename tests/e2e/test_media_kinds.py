#!/usr/bin/env python3
"""Videos as people bring them, through the real program driven from outside.

A phone clip whose stream carries a 90-degree display rotation, a browser recording in WebM
(VP9 and Opus) and a Matroska file with two sound tracks: each goes through File > New Project, a 1:1 crop, two clips kept with a cut and
an export with the dialog's defaults. A screen capture (29.97 fps Matroska with B-frames whose
streams start at 0.5 s) is cut both ways the confirmation offers, exact and lossless, and every
picture of each written file is checked against the source picture it must be. Checked from outside: the phone clip plays in several new
projects in a row, the crop confirmation names the size of the picture as shown, every written
file is upright 8-bit 4:2:0 with square pixels and even sides, and the WebM's project follows its
video to an MP4 (a WebM cannot hold H.264), and both sound tracks of the Matroska file are in
every file written from it.

Usage: test_media_kinds.py TAVELLO_BINARY ARTEFACTS_FOLDER
"""

import json
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from tavello_driver import (Program, VirtualDisplay, check, check_log_format, decodes_whole, log,  # noqa: E402
                            main_guard, poll, scenario)
from tavello_flows import Session, read_project  # noqa: E402

CLIP_SECONDS = 10
CLOSE_LIMIT_S = 6.0
PLAYHEAD_POSITIONS = (1.0, 7.0)
PHONE_LOADS = 5


def make_phone_clip(path, seconds=CLIP_SECONDS):
    """320x180 as stored, shown upright as 180x320: the display matrix a phone writes."""
    plain = path.with_name("plain_" + path.name)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25",
                    "-f", "lavfi", "-i", "sine=frequency=440", "-t", str(seconds), "-c:v", "libx264",
                    "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", str(plain)], check=True, timeout=300)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", str(plain), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                    str(path)], check=True, timeout=300)
    plain.unlink()
    return path


def make_webm_clip(path):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25",
                    "-f", "lavfi", "-i", "sine=frequency=440", "-t", str(CLIP_SECONDS), "-c:v", "libvpx-vp9",
                    "-deadline", "realtime", "-cpu-used", "8", "-c:a", "libopus", str(path)], check=True, timeout=300)
    return path


def make_two_track_clip(path):
    """A Matroska file with two sound tracks (a camera's two microphones, a film's two languages)."""
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25",
                    "-f", "lavfi", "-i", "sine=frequency=440", "-f", "lavfi", "-i", "sine=frequency=660",
                    "-t", str(CLIP_SECONDS), "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "libx264",
                    "-preset", "veryfast", "-g", "50", "-c:a", "aac", str(path)], check=True, timeout=300)
    return path


def make_capture_clip(path):
    """What a screen recorder writes: 29.97 fps H.264 with B-frames in Matroska, its streams starting
    at 0.5 s on the file's clock."""
    plain = path.with_name("plain_" + path.name)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30000/1001",
                    "-f", "lavfi", "-i", "sine=frequency=440", "-t", str(CLIP_SECONDS), "-c:v", "libx264",
                    "-preset", "veryfast", "-bf", "2", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", str(plain)],
                   check=True, timeout=300)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", str(plain), "-map", "0", "-c", "copy",
                    "-output_ts_offset", "0.5", str(path)], check=True, timeout=300)
    plain.unlink()
    return path


def picture_times(path):
    """Every picture's time from the file's start, in showing order, and which are key frames that
    decode on their own (none of the pictures after them in the file is shown before them)."""
    origin = float(subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=start_time", "-of", "csv=p=0",
                                   str(path)], capture_output=True, text=True, timeout=60).stdout.strip())
    lines = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags",
                            "-of", "csv=p=0", str(path)], capture_output=True, text=True, timeout=60).stdout.split()
    packets = [(float(line.split(",")[0]) - origin, "K" in line.split(",")[1]) for line in lines if line]
    clean, key, is_open = [], None, False
    for time_, is_key in packets:
        if is_key:
            if key is not None and not is_open:
                clean.append(key)
            key, is_open = time_, False
        elif key is not None and time_ < key:
            is_open = True
    if key is not None and not is_open:
        clean.append(key)
    return sorted(t for t, _ in packets), sorted(clean)


def grey_pictures(path):
    """Every picture, 80x60 grey, in showing order."""
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-map", "0:v:0", "-vf", "scale=80:60,format=gray",
                          "-fps_mode", "passthrough", "-f", "rawvideo", "-"], capture_output=True, timeout=300).stdout
    return [raw[i:i + 4800] for i in range(0, len(raw) - 4799, 4800)]


def difference(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


def check_pictures(result, source, clips, lossless):
    """The result holds exactly the source's pictures of `clips`, in order: each picture the one
    it should be (identical for a copy) and not its neighbour."""
    times, _ = picture_times(source)
    wanted = [j for start, end in clips for j, t in enumerate(times) if start - 0.001 <= t < end - 0.001]
    source_pictures, pictures = grey_pictures(source), grey_pictures(result)
    check(len(pictures) == len(wanted), f"{result.name} holds {len(pictures)} pictures, the clips {len(wanted)}")
    for k, j in enumerate(wanted):
        own = difference(pictures[k], source_pictures[j])
        if lossless:
            check(own == 0, f"picture {k} of the lossless cut is not source picture {j} copied")
        for neighbour in (j - 1, j + 1):
            if 0 <= neighbour < len(source_pictures):
                check(own < difference(pictures[k], source_pictures[neighbour]),
                      f"picture {k} looks more like source picture {neighbour} than {j}")
    log(f"{result.name}: {len(pictures)} pictures, each the source's own")


def check_snapshot(session, project, source, name):
    """The picture under the playhead, saved by Shift+S, is the source's picture shown at that
    time: upright, full size, closer to it than to its neighbours."""
    time_, path = session.snapshot()
    check(path.parent.resolve() == (Path(project) / "exports").resolve() and path.suffix == ".png",
          f"{name}: the snapshot went to {path}")
    shown, taken = picture(source), picture(path)
    check((taken["width"], taken["height"]) == (shown["width"], shown["height"]),
          f"{name}: the snapshot is {taken['width']}x{taken['height']}, the video shows {shown['width']}x{shown['height']}")
    times = picture_times(source)[0]
    j = max(i for i, t in enumerate(times) if t <= time_ + 0.001)
    source_pictures, snap = grey_pictures(source), grey_pictures(path)[0]
    own = difference(snap, source_pictures[j])
    for neighbour in (j - 1, j + 1):
        if 0 <= neighbour < len(source_pictures):
            check(own < difference(snap, source_pictures[neighbour]),
                  f"{name}: the snapshot at {time_} s looks more like picture {neighbour} than {j}")
    log(f"{name}: snapshot at {time_} s is picture {j} ({own:.2f} apart)")
    session.app.screenshot(f"{name}_snapshot")


def undo_and_redo(session, project, what, before, name):
    """Ctrl+Z right after the cut or crop brings the video before it back byte for byte (under its
    own name), Ctrl+Shift+Z the result again."""
    result_path = ws_input(session, project)
    result = result_path.read_bytes()
    session.undo_edit(what=what)
    restored = ws_input(session, project)
    check(restored.read_bytes() == before.read_bytes(),
          f"{name}: the undone {what.lower()} did not bring back the video as it was ({restored.name})")
    check(restored.suffix == before.suffix, f"{name}: the undone {what.lower()} is named {restored.name}")
    session.undo_edit(what=what, redo=True)
    check(ws_input(session, project) == result_path and result_path.read_bytes() == result,
          f"{name}: the redone {what.lower()} is not its result")


def export_and_check(session, project, source, segments, name, lossless=False):
    """Export clips, a file per clip, and each file's pictures against the source's (the clips as
    the lossless mode moves them onto key frames); the project's video stays as it was."""
    video = ws_input(session, project)
    before = video.read_bytes()
    exports = Path(project) / "exports"
    existing = set(exports.iterdir()) if exports.exists() else set()
    if lossless:  # clips that reach the same key frames become one
        segments = snapped(segments, picture_times(source)[1], picture(source)["duration"])
    session.export_clips(count=len(segments), lossless=lossless, label=f"{name}_export_clips")
    files = sorted(set(exports.iterdir()) - existing)
    check(len(files) == len(segments), f"{name}: Export clips wrote {[f.name for f in files]}")
    for segment, path in zip(segments, files):
        check_pictures(path, source, [segment], lossless)
        check(decodes_whole(path), f"{path.name} does not decode cleanly")
    check(video.read_bytes() == before, f"{name}: Export clips changed the project's video")


def ws_input(session, project):
    return session.app.cwd / read_project(project)["input_path"]


def export_rotated(binary, ws, display, phone):
    """Clips of the rotated phone original exported as they are shown: upright."""
    app = Program(binary, ws, display, "phone_export_clips").start()
    try:
        session = Session(app, "es")
        project = session.new_project(phone)
        segments = [tuple(s) for s in session.create_clips(project, PLAYHEAD_POSITIONS, CLIP_SECONDS)]
        check_snapshot(session, project, phone, "phone")
        export_and_check(session, project, phone, segments, "phone")
        for path in sorted((Path(project) / "exports").iterdir()):
            shown = picture(path)
            check((shown["width"], shown["height"], shown["rotation"]) == (180, 320, 0),
                  f"{path.name} is {shown}")
        session.quit(CLOSE_LIMIT_S)
    finally:
        app.kill()


def snapped(clips, keys, duration):
    """The clips as the lossless confirmation moves them: starts back to a key frame, ends on to
    the next one (or the end)."""
    moved = []
    for start, end in sorted(clips):
        first = max([k for k in keys if k <= start + 0.001], default=keys[0])
        last = min([k for k in keys if k >= end - 0.001], default=max(duration, end))
        if moved and first <= moved[-1][1]:
            moved[-1] = (moved[-1][0], max(moved[-1][1], last))
        else:
            moved.append((first, last))
    return moved


def cut_capture_both_ways(binary, ws, display, clip):
    """The capture cut exact, then lossless (each in a project of its own), through the confirmation."""
    times, keys = picture_times(clip)
    duration = picture(clip)["duration"]
    for lossless in (False, True):
        name = "capture_lossless" if lossless else "capture_exact"
        app = Program(binary, ws, display, name).start()
        try:
            session = Session(app, "es")
            project = session.new_project(clip)
            segments = [tuple(s) for s in session.create_clips(project, PLAYHEAD_POSITIONS, CLIP_SECONDS)]
            check(len(segments) == 2, f"clips {segments}")
            if not lossless:
                check_snapshot(session, project, clip, name)
            export_and_check(session, project, clip, segments, name, lossless=lossless)
            before = ws.media / f"{name}_before_cut.mkv"
            shutil.copyfile(ws_input(session, project), before)
            app.click(session.button(session.main, session.t("apply_clips")))
            confirm = session.box(session.t("confirm_cut"))
            if lossless:
                app.click(app.wait_widget(confirm, name="cutModeLossless", enabled=True))
                app.wait_widget(confirm, name="cutModeLossless", checked=True)
            app.screenshot(f"{name}_confirmation")
            app.key("Return", window=confirm)
            session.finish_cut()
            result = ws.cwd / read_project(project)["input_path"]
            kept = snapped(segments, keys, duration) if lossless else segments
            log(f"{name}: clips {segments}, written {kept}")
            check_pictures(result, clip, kept, lossless)
            check(decodes_whole(result), f"the {name} result does not decode cleanly")
            undo_and_redo(session, project, "Corte", before, name)
            session.quit(CLOSE_LIMIT_S)
        finally:
            app.kill()
    check(not ws.leftover_temporaries(), f"temporary files left: {ws.leftover_temporaries()}")


def picture(path):
    """The first video stream as players show it, and the number of audio streams."""
    result = subprocess.run(["ffprobe", "-v", "error", "-print_format", "json", "-show_format", "-show_streams",
                             str(path)], capture_output=True, text=True, timeout=60)
    check(result.returncode == 0, f"{path} is not readable: {result.stderr}")
    data = json.loads(result.stdout)
    streams = data.get("streams", [])
    video = next(s for s in streams if s.get("codec_type") == "video")
    rotation = next((int(d.get("rotation", 0)) for d in video.get("side_data_list", []) if "rotation" in d), 0)
    width, height = int(video["width"]), int(video["height"])
    if rotation % 180:
        width, height = height, width
    return {
        "width": width, "height": height, "rotation": rotation, "pix_fmt": video.get("pix_fmt"),
        "sar": video.get("sample_aspect_ratio", "1:1"), "codec": video.get("codec_name"),
        "audio": sum(1 for s in streams if s.get("codec_type") == "audio"),
        "duration": float(data.get("format", {}).get("duration", "nan")),
    }


def check_plain(path, width, height, what, audio=1):
    shown = picture(path)
    check((shown["width"], shown["height"]) == (width, height),
          f"{what} shows {shown['width']}x{shown['height']}, expected {width}x{height}")
    check(shown["width"] % 2 == 0 and shown["height"] % 2 == 0, f"{what} has odd sides: {shown}")
    check(shown["pix_fmt"] == "yuv420p", f"{what} is {shown['pix_fmt']}, not yuv420p")
    check(shown["sar"] in ("1:1", "0:1"), f"{what} has non-square pixels {shown['sar']}")
    check(shown["audio"] == audio, f"{what} has {shown['audio']} audio streams, expected {audio}")
    check(decodes_whole(path), f"{what} does not decode cleanly")
    return shown


def crop_as_shown(session, preset, expected_size):
    """The crop flow without playing in the editor: choose the preset, turn the preview on, apply
    and confirm. (Playback of a rotated original in the editor is not what is checked here; the
    confirmation's size and the written file are.)"""
    app = session.app
    app.click(session.button(session.main, session.t("crop")))
    dialog = session.box(session.t("crop_editor"))
    session.choose(dialog, preset, cls="QComboBox")
    app.click(app.wait_widget(dialog, cls="QPushButton", text=session.t("crop_preview")))
    app.wait_widget(dialog, cls="QPushButton", text=session.t("crop_preview"), checked=True)
    time.sleep(1.0)
    app.screenshot("crop_dialog")
    app.click(session.button(dialog, session.t("apply_crop")))
    confirm = app.wait_window(title=f"^{session.t('crop_confirm')}$", exclude={session.main, dialog})
    texts = session.texts(confirm)
    check(session.t("crop_size", size=expected_size) in texts, f"the crop confirmation reads {texts!r}")
    app.key("Return", window=confirm)  # the apply button is the default
    session.wait_log_or_error(r"Crop completado exitosamente - recargando proyecto", timeout=240)
    done = session.box(session.t("crop_done"))
    app.key("Return", window=done)
    app.wait_window_gone(done)


def phone_loads_play(binary, ws, display, clips, loads):
    """Rotated phone originals opened as new projects `loads` times in a row in one program, the
    clips taken in turn: each time the picture moves, i.e. the time label leaves 00:00 while the
    button reads Pausar (a load that left the player black kept 00:00 with the button reading
    Pausar). The clips differ in length, so the label's total tells the new video from the one
    before it."""
    app = Program(binary, ws, display, "phone_loads").start()
    try:
        session = Session(app, "es")
        for load in range(1, loads + 1):
            clip, seconds = clips[(load - 1) % len(clips)]
            session.new_project(clip)
            total = f" / 00:{seconds:02d}"

            def moved():
                label = app.wait_widget(session.main, name="timeLabel")["text"]
                return label if label.endswith(total) and not label.startswith("00:00") else None
            shown = poll(f"playback of the {seconds}-s clip to advance after load {load}", moved, timeout=20)
            log(f"load {load}: the time label reads {shown}")
            check(app.wait_widget(session.main, name="playButton")["text"] == session.t("pause"),
                  f"after load {load} the player is not playing")
            app.screenshot(f"phone_load_{load}")
        session.quit(CLOSE_LIMIT_S)
    finally:
        app.kill()
    check_log_format(ws.app_log)


def run_kind(binary, ws, display, clip, name, cropped_size, shown_size, new_suffix, crop_first, audio=1):
    """New project, then a 1:1 crop and a cut of two clips (in either order), then an export."""
    app = Program(binary, ws, display, name).start()
    try:
        session = Session(app, "es")
        project = session.new_project(clip)
        app.screenshot(f"{name}_loaded")
        width, height = cropped_size

        def crop():
            before = ws.media / f"{name}_before_crop{ws_input(session, project).suffix}"
            shutil.copyfile(ws_input(session, project), before)
            crop_as_shown(session, "1:1", expected_size=f"{width}x{height}")
            document = read_project(project)
            input_path = ws.cwd / document["input_path"]
            check(input_path.suffix == new_suffix, f"after the crop the project's video is {input_path.name}")
            cropped = check_plain(input_path, width, height, "the cropped video", audio)
            check(cropped["rotation"] == 0, f"the cropped video is still rotated: {cropped}")
            app.screenshot(f"{name}_after_crop")
            undo_and_redo(session, project, "Crop", before, name)

        def cut(size):
            segments = session.create_clips(project, PLAYHEAD_POSITIONS, CLIP_SECONDS)
            check(len(segments) == 2, f"clips {segments}")
            kept = sum(end - start for start, end in segments)
            before = ws.media / f"{name}_before_cut{(ws.cwd / read_project(project)['input_path']).suffix}"
            shutil.copyfile(ws.cwd / read_project(project)["input_path"], before)
            export_and_check(session, project, before, [tuple(s) for s in segments], name)
            session.apply_cut(count=2)
            session.finish_cut()
            input_path = ws.cwd / read_project(project)["input_path"]
            check_pictures(input_path, before, [tuple(s) for s in segments], lossless=False)
            check(input_path.suffix == new_suffix, f"after the cut the project's video is {input_path.name}")
            after_cut = check_plain(input_path, *size, "the cut video", audio)
            check(after_cut["rotation"] == 0, f"the cut video is still rotated: {after_cut}")
            check(abs(after_cut["duration"] - kept) < 0.3,
                  f"the cut video lasts {after_cut['duration']} s, clips {kept}")
            app.screenshot(f"{name}_after_cut")
            undo_and_redo(session, project, "Corte", before, name)
            check(read_project(project)["edit_graph"]["cut_segments"] == [], f"{name}: the redone cut left clips")

        if crop_first:
            crop()
            cut(cropped_size)
        else:
            cut(shown_size)
            crop()
        # The project follows its video: one file in the input folder, named in both places.
        document = read_project(project)
        input_path = ws.cwd / document["input_path"]
        check(Path(document["edit_graph"]["input_path"]).name == input_path.name,
              f"the edit graph still names {document['edit_graph']['input_path']}")
        check([p.name for p in input_path.parent.iterdir() if p.is_file()] == [input_path.name],
              f"the input folder holds {[p.name for p in input_path.parent.iterdir()]}")

        clip_files = list((Path(project) / "exports").iterdir())
        preview = session.start_export(session.open_export_dialog())
        export = session.wait_export_done(project, preview, before=clip_files)
        check_plain(export, width, height, "the export", audio)
        app.screenshot(f"{name}_exported")
        session.quit(CLOSE_LIMIT_S)
    finally:
        app.kill()
    check_log_format(ws.app_log)
    check(not ws.leftover_temporaries(), f"temporary files left: {ws.leftover_temporaries()}")


def run():
    binary, artefacts = sys.argv[1], sys.argv[2]
    with scenario("media_kinds", artefacts) as ws, VirtualDisplay(ws.root) as x:
        phone = make_phone_clip(ws.media / "phone.mp4")
        longer_phone = make_phone_clip(ws.media / "phone_longer.mp4", seconds=CLIP_SECONDS + 2)
        phone_loads_play(binary, ws, x.display, [(phone, CLIP_SECONDS), (longer_phone, CLIP_SECONDS + 2)],
                         loads=PHONE_LOADS)
        export_rotated(binary, ws, x.display, phone)
        # The rotated original goes through the crop editor and the crop, which writes it upright.
        run_kind(binary, ws, x.display, phone, "phone", cropped_size=(180, 180), shown_size=(180, 320),
                 new_suffix=".mp4", crop_first=True)
        webm = make_webm_clip(ws.media / "browser.webm")
        # The WebM original goes through the crop editor and the crop, which moves it to an MP4.
        run_kind(binary, ws, x.display, webm, "webm", cropped_size=(240, 240), shown_size=(320, 240),
                 new_suffix=".mp4", crop_first=True)
        cut_capture_both_ways(binary, ws, x.display, make_capture_clip(ws.media / "capture.mkv"))
        two_tracks = make_two_track_clip(ws.media / "two_tracks.mkv")
        # Both sound tracks survive the cut (a smart cut of H.264 in Matroska), the crop and the export.
        run_kind(binary, ws, x.display, two_tracks, "two_tracks", cropped_size=(240, 240), shown_size=(320, 240),
                 new_suffix=".mkv", crop_first=False, audio=2)
        log(f"screenshots in {ws.artefacts}")


if __name__ == "__main__":
    main_guard(run)
