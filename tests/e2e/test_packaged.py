#!/usr/bin/env python3
"""The installed program: `cmake --install` into a fresh prefix gives the packaged layout, and
the installed executable, started from an unrelated working folder, finds its images and tools
beside itself, keeps its work folder where it was started, and gets through a short session
(new project from a clip, quit).

Usage: test_packaged.py CMAKE_COMMAND BUILD_DIR ARTEFACTS_FOLDER
"""

import configparser
import os
import re
import shutil
import struct
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from tavello_driver import (Program, VirtualDisplay, check, check_log_format, log, main_guard,  # noqa: E402
                            make_clip, scenario)
from tavello_flows import Session  # noqa: E402


def png_size(path):
    data = Path(path).read_bytes()[:24]
    check(data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG")
    return struct.unpack(">II", data[16:24])


def install(cmake, build, prefix):
    result = subprocess.run([cmake, "--install", str(build), "--prefix", str(prefix)],
                            capture_output=True, text=True, timeout=300)
    check(result.returncode == 0, f"cmake --install failed:\n{result.stdout}\n{result.stderr}")


def check_layout(prefix):
    bindir = prefix / "bin"
    executable = bindir / "tavello"
    check(executable.is_file() and os.access(executable, os.X_OK), f"{executable} is not an executable")
    check((bindir / "tavello.packaged").is_file(), "the packaged-mode marker is missing")
    for image in ("tavello_logo.png", "logoBRS.png"):
        check((bindir / "ui" / "assets" / image).is_file(), f"ui/assets/{image} is missing")
    for tool in ("ffmpeg", "ffprobe"):
        link = bindir / "tools" / "ffmpeg" / "bin" / tool
        check(link.is_symlink(), f"{link} is not a link")
        check(link.resolve() == Path(shutil.which(tool)).resolve(), f"{link} points to {os.readlink(link)}")
        result = subprocess.run([str(link), "-version"], capture_output=True, text=True, timeout=60)
        check(result.returncode == 0 and tool in result.stdout, f"{link} -version failed")

    entry_path = prefix / "share" / "applications" / "tavello.desktop"
    check(entry_path.is_file(), "the desktop entry is missing")
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(entry_path, encoding="utf-8")
    entry = parser["Desktop Entry"]
    check(entry.get("Type") == "Application" and entry.get("Name") == "Tavello", "desktop entry type/name")
    # The file manager's "Open with" passes one file in place of %f.
    check(entry.get("Exec") == f'"{executable}" %f', f"desktop entry Exec is {entry.get('Exec')}")
    mime_types = entry.get("MimeType", "").split(";")
    for mime_type in ("video/mp4", "video/x-matroska", "video/quicktime", "video/x-msvideo", "video/webm",
                      "video/x-flv", "video/mp2t"):
        check(mime_type in mime_types, f"desktop entry MimeType lacks {mime_type}: {mime_types}")
    validate = shutil.which("desktop-file-validate")
    if validate:
        result = subprocess.run([validate, str(entry_path)], capture_output=True, text=True, timeout=60)
        check(result.returncode == 0 and not result.stdout.strip(),
              f"desktop-file-validate: {result.stdout}{result.stderr}")
    else:
        log("desktop-file-validate not installed: the desktop entry is checked by its fields only")
    check(entry.get("Icon") == "tavello", f"desktop entry Icon is {entry.get('Icon')}")
    check("AudioVideo" in entry.get("Categories", "").split(";"), "desktop entry categories")
    icon = prefix / "share" / "icons" / "hicolor" / "256x256" / "apps" / "tavello.png"
    check(icon.is_file() and png_size(icon) == (256, 256), f"{icon} is missing or not 256x256")
    return executable


def smoke_run(executable, prefix, ws, display, clip):
    app = Program(executable, ws, display, "installed").start()
    try:
        session = Session(app, "es")
        bindir = re.escape(str((prefix / "bin").resolve()))
        app.wait_log(rf"Recurso encontrado en: {bindir}/ui/assets/tavello_logo\.png$")
        app.wait_log(rf"Recurso encontrado en: {bindir}/ui/assets/logoBRS\.png$")
        # Tool paths are logged with links resolved: the installed links lead to the system's tools.
        app.wait_log(rf"FFmpeg encontrado en: {re.escape(str(Path(shutil.which('ffmpeg')).resolve()))}$")
        check("FFmpeg no disponible" not in app.log_text(), "the installed program reports its tools missing")
        app.screenshot("installed_started")
        project = session.new_project(clip)
        app.wait_log(rf"ffprobe encontrado en: {re.escape(str(Path(shutil.which('ffprobe')).resolve()))}$")
        app.screenshot("installed_project")
        session.quit(6.0)
    finally:
        app.kill()
    check(project.parent == ws.cwd / "work" / "projects", f"the project went to {project}")
    check((project / "input" / clip.name).is_file(), "the clip was not copied into the project")
    check_log_format(ws.app_log)
    check(not (prefix / "bin" / "work").exists(), "the installed program wrote into its own folder")


def run():
    cmake, build, artefacts = sys.argv[1], Path(sys.argv[2]), sys.argv[3]
    with scenario("packaged", artefacts) as ws:
        prefix = ws.root / "prefix with space"
        install(cmake, build, prefix)
        executable = check_layout(prefix)
        log(f"installed into {prefix}")
        with VirtualDisplay(ws.root) as x:
            clip = make_clip(ws.media / "short.mp4", seconds=3)
            smoke_run(executable, prefix, ws, x.display, clip)


if __name__ == "__main__":
    main_guard(run)
