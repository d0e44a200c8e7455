"""Drives the real Tavello program from outside, the way a user does: a virtual X display of its
own, keyboard and mouse events sent with xdotool, screenshots taken with ImageMagick's import,
and nothing but files, the log and the program's opt-in geometry lines (TAVELLO_DUMP_GEOMETRY=1)
to look at. Python 3 standard library only.

Every wait polls with a time-out; time-outs are generous because the machine may be busy.
"""

import contextlib
import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

LOG_LINE = re.compile(r"^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} - Tavello - (DEBUG|INFO|WARNING|ERROR) - ")
GEOMETRY_PREFIX = "TAVELLO_GEOMETRY "

# Multiplies every time-out: TAVELLO_E2E_SLOW=2 doubles them on a very slow machine.
SLOW = float(os.environ.get("TAVELLO_E2E_SLOW", "1") or 1)


class E2EFailure(AssertionError):
    pass


def log(message):
    print(f"[e2e {time.strftime('%H:%M:%S')}] {message}", flush=True)


def check(condition, message):
    if not condition:
        raise E2EFailure(message)


def poll(what, probe, timeout=20.0, interval=0.1):
    """Calls probe() until it returns something truthy; returns that, or fails after timeout."""
    deadline = time.monotonic() + timeout * SLOW
    last_error = None
    while True:
        try:
            value = probe()
            if value:
                return value
        except E2EFailure:
            raise
        except Exception as error:  # noqa: BLE001 - a probe may race with the program's writes
            last_error = error
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise E2EFailure(f"timed out after {timeout * SLOW:.0f} s waiting for {what}{detail}")
        time.sleep(interval)


# --------------------------------------------------------------------------------------------
# Media helpers (ffmpeg / ffprobe from the system)
# --------------------------------------------------------------------------------------------

def make_clip(path, seconds=10, size="320x240", rate=25, audio=True):
    args = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=size={size}:rate={rate}"]
    if audio:
        args += ["-f", "lavfi", "-i", "sine=frequency=440"]
    args += ["-t", str(seconds), "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"]
    if audio:
        args += ["-c:a", "aac"]
    args.append(str(path))
    subprocess.run(args, check=True, timeout=300)
    return Path(path)


def probe(path):
    """ffprobe's view of a file: {'duration', 'width', 'height', 'streams'}; None when unreadable."""
    result = subprocess.run(
        ["ffprobe", "-v", "error", "-print_format", "json", "-show_format", "-show_streams", str(path)],
        capture_output=True, text=True, timeout=60)
    if result.returncode != 0:
        return None
    data = json.loads(result.stdout or "{}")
    streams = data.get("streams", [])
    video = next((s for s in streams if s.get("codec_type") == "video"), None)
    if video is None:
        return None
    return {
        "duration": float(data.get("format", {}).get("duration", "nan")),
        "width": int(video["width"]),
        "height": int(video["height"]),
        "streams": [s.get("codec_type") for s in streams],
    }


def decodes_whole(path):
    """True when ffmpeg decodes every frame of the file without an error."""
    result = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-f", "null", "-"],
                            capture_output=True, text=True, timeout=300)
    return result.returncode == 0 and not result.stderr.strip()


# --------------------------------------------------------------------------------------------
# The virtual display
# --------------------------------------------------------------------------------------------

class VirtualDisplay:
    """An Xvfb server of this run's own, found through -displayfd; stopped and waited for."""

    def __init__(self, folder, size="1366x768x24"):
        self.folder = Path(folder)
        self.size = size
        self.process = None
        self.display = None

    def __enter__(self):
        number_file = self.folder / "display_number"
        with open(number_file, "w") as out:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(out.fileno()), "-screen", "0", self.size, "-nolisten", "tcp"],
                pass_fds=(out.fileno(),), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        number = poll("the X server", lambda: number_file.read_text().strip(), timeout=30)
        self.display = f":{number}"
        return self

    def __exit__(self, *exc):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def send_wm_delete(display, window_id):
    """What a window manager's close button does: a WM_DELETE_WINDOW message to the window."""
    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class XEvent(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    dpy = xlib.XOpenDisplay(display.encode())
    check(dpy, f"cannot open display {display}")
    try:
        event = XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = window_id
        event.xclient.message_type = xlib.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = xlib.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        xlib.XSendEvent(dpy, window_id, 0, 0, ctypes.byref(event))
        xlib.XFlush(dpy)
    finally:
        xlib.XCloseDisplay(dpy)


# --------------------------------------------------------------------------------------------
# One run of the program
# --------------------------------------------------------------------------------------------

class Workspace:
    """A fresh folder for a scenario: the working directory the program runs in, its own HOME,
    TMPDIR and runtime folder, a fake xdg-open that records what the program asks to open, and
    the folder for screenshots."""

    def __init__(self, root, artefacts):
        self.root = Path(root)
        self.cwd = self.root / "run"
        self.home = self.root / "home"
        self.tmp = self.root / "tmp"
        self.runtime = self.root / "xdg-runtime"
        self.bin = self.root / "bin"
        self.media = self.root / "media"
        self.artefacts = Path(artefacts)
        for folder in (self.cwd, self.home, self.tmp, self.runtime, self.bin, self.media, self.artefacts):
            folder.mkdir(parents=True, exist_ok=True)
        self.runtime.chmod(0o700)
        self.opened = self.root / "xdg-open.calls"
        opener = self.bin / "xdg-open"
        opener.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened}"\n')
        opener.chmod(0o755)

    @property
    def projects(self):
        return self.cwd / "work" / "projects"

    @property
    def app_log(self):
        return self.cwd / "work" / "logs" / "app.log"

    @property
    def config_file(self):
        return self.cwd / "work" / "config" / "app_config.json"

    def project_folders(self):
        if not self.projects.is_dir():
            return []
        return sorted(p for p in self.projects.iterdir() if p.is_dir())

    def opened_folders(self):
        return self.opened.read_text().splitlines() if self.opened.exists() else []

    def leftover_temporaries(self, jobs=True, previews=True):
        """Temporary files and folders that must not outlive a run: those of the cut and crop jobs
        in the projects' input folders, the partial exports (and their locks) in the exports
        folders, and the preview folders in the run's TMPDIR (a running program may own some of
        the latter)."""
        found = []
        for project in self.project_folders() if jobs else []:
            for entry in (project / "input").glob("*"):
                if entry.name.startswith(("_cut_", "_crop_")):
                    found.append(str(entry))
            for entry in (project / "exports").glob("*.partial*"):
                found.append(str(entry))
        for entry in self.tmp.glob("*") if previews else []:
            if entry.name.startswith(("tavello_export_preview_", "tavello_effects_preview_")):
                found.append(str(entry))
        return found


class Program:
    """The tavello process on the virtual display, with helpers to find its windows and widgets
    and to send it keys and clicks."""

    def __init__(self, binary, workspace, display, name, extra_env=None, cwd=None):
        self.binary = str(binary)
        self.ws = workspace
        self.display = display
        self.name = name
        self.cwd = Path(cwd) if cwd else workspace.cwd
        self.stdout_path = workspace.artefacts / f"{name}.stdout.txt"
        self.env = self._environment(extra_env or {})
        self.process = None
        self.main_window = None
        self._shot_counter = 0
        self._log_offset = 0

    def _environment(self, extra):
        env = dict(os.environ)
        for variable in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "QT_QPA_PLATFORMTHEME", "QT_QPA_PLATFORM",
                         "WAYLAND_DISPLAY", "SESSION_MANAGER", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"):
            env.pop(variable, None)
        env.update({
            "DISPLAY": self.display,
            "HOME": str(self.ws.home),
            "TMPDIR": str(self.ws.tmp),
            "XDG_RUNTIME_DIR": str(self.ws.runtime),
            "XDG_CONFIG_HOME": str(self.ws.home / ".config"),
            "XDG_CACHE_HOME": str(self.ws.home / ".cache"),
            "PATH": f"{self.ws.bin}{os.pathsep}{os.environ.get('PATH', '/usr/bin:/bin')}",
            "TAVELLO_DUMP_GEOMETRY": "1",
            "QT_AUTO_SCREEN_SCALE_FACTOR": "0",
            "LC_ALL": "C.UTF-8",
        })
        env.update(extra)
        return env

    # --- process ---------------------------------------------------------------------------

    def start(self, wait_for_main=True, args=()):
        self._log_offset = self.ws.app_log.stat().st_size if self.ws.app_log.exists() else 0
        self._stdout = open(self.stdout_path, "wb")
        log(f"starting {self.binary} {' '.join(map(str, args))} in {self.cwd}")
        self.process = subprocess.Popen([self.binary, *map(str, args)], cwd=self.cwd, env=self.env, stdout=self._stdout,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        if wait_for_main:
            self.main_window = self.wait_main_window()
        return self

    def wait_main_window(self, title=r"^Tavello$", timeout=60):
        return poll("the main window", lambda: self._main_from_geometry(title), timeout=timeout)

    def _main_from_geometry(self, title):
        self._check_alive()
        for window in self.windows().values():
            if window.get("class") == "MainWindow" and re.search(title, window.get("title", "")):
                wid = int(window["window"], 16)
                if wid in self.visible_window_ids():
                    return wid
        return None

    def alive(self):
        return self.process is not None and self.process.poll() is None

    def _check_alive(self):
        if self.process is not None and self.process.poll() is not None:
            raise E2EFailure(f"the program ended unexpectedly with code {self.process.returncode}")

    def wait_exit(self, timeout):
        """Seconds the process took to end; fails when it is still running after `timeout`."""
        started = time.monotonic()
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise E2EFailure(f"the program was still running {timeout} s after it was asked to close")
        return time.monotonic() - started

    def post_mortem(self):
        """What the program showed when a check failed: a screenshot, and the titles and texts of
        its visible windows in the output and in <name>_failure_windows.json."""
        with contextlib.suppress(Exception):
            self.screenshot("failure")
            visible = set(self.visible_window_ids())
            shown = [entry for entry in self.windows().values() if int(entry["window"], 16) in visible]
            (self.ws.artefacts / f"{self.name}_failure_windows.json").write_text(json.dumps(shown, indent=2))
            for entry in shown:
                texts = [w.get("text", "") for w in entry.get("widgets", []) if w.get("text")]
                log(f"visible at failure: {entry['class']} {entry.get('title')!r}: {texts[:12]!r}"[:1500])
            log("log tail at failure:\n" + "\n".join(self.log_text().splitlines()[-25:])[-4000:])

    def kill(self):
        if sys.exc_info()[0] is not None and self.alive():
            self.post_mortem()
        if self.alive():
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        if getattr(self, "_stdout", None):
            self._stdout.close()

    def descendants(self):
        """(pid, command line) of every process below the program."""
        children = {}
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
                children.setdefault(int(fields[1]), []).append(int(entry.name))
            except (OSError, IndexError, ValueError):
                continue
        found, queue = [], [self.process.pid]
        while queue:
            for child in children.get(queue.pop(), []):
                try:
                    cmdline = (Path("/proc") / str(child) / "cmdline").read_bytes().split(b"\0")
                except OSError:
                    continue
                found.append((child, [part.decode(errors="replace") for part in cmdline if part]))
                queue.append(child)
        return found

    # --- X helpers -------------------------------------------------------------------------

    def xdotool(self, *args, check_result=True, timeout=20):
        result = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True,
                                timeout=timeout * SLOW)
        if check_result and result.returncode != 0:
            raise E2EFailure(f"xdotool {' '.join(map(str, args))} failed: {result.stderr.strip()}")
        return result.stdout

    def visible_window_ids(self, name_pattern="."):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name_pattern], env=self.env,
                                capture_output=True, text=True, timeout=20 * SLOW)
        return [int(line) for line in result.stdout.split()]

    def focus(self, window_id):
        self.xdotool("windowfocus", "--sync", window_id)

    def key(self, *keys, window=None):
        """Keys go to the focused window; `window` is focused first (there is no window manager)."""
        if window is not None:
            self.focus(window)
        self.xdotool("key", "--delay", 40, *keys)

    def type_text(self, text, window=None):
        if window is not None:
            self.focus(window)
        self.xdotool("type", "--delay", 20, text)

    def click_at(self, x, y):
        self.xdotool("mousemove", "--sync", int(x), int(y))
        self.xdotool("click", 1)

    def click(self, widget):
        widget = self._settled(widget)
        if widget.get("class") in ("QCheckBox", "QRadioButton"):
            # Only the indicator and the text react; the widget itself may be much wider.
            self.click_at(widget["x"] + min(10, widget["w"] // 2), widget["y"] + widget["h"] // 2)
        else:
            self.click_at(widget["x"] + widget["w"] // 2, widget["y"] + widget["h"] // 2)

    def screenshot(self, label):
        self._shot_counter += 1
        path = self.ws.artefacts / f"{self.name}_{self._shot_counter:02d}_{label}.png"
        subprocess.run(["import", "-window", "root", str(path)], env=self.env, capture_output=True, timeout=60)
        return path

    def window_shot(self, window_id, label, width=800):
        """A picture of one window only, and a small copy of it (`doc_<label>.png`, `width` pixels
        wide, 256 colours) fit for the user guide."""
        path = self.ws.artefacts / f"window_{label}.png"
        subprocess.run(["import", "-window", f"0x{window_id:x}", str(path)], env=self.env, capture_output=True,
                       timeout=60)
        subprocess.run(["convert", str(path), "-resize", f"{width}x>", "-colors", "256",
                        f"PNG8:{self.ws.artefacts / f'doc_{label}.png'}"], capture_output=True, timeout=60)
        return path

    # --- geometry lines ----------------------------------------------------------------------

    def windows(self):
        """The latest description of every window the program has described, by window id."""
        latest = {}
        try:
            data = self.stdout_path.read_bytes().decode("utf-8", errors="replace")
        except OSError:
            return latest
        for line in data.splitlines():
            if line.startswith(GEOMETRY_PREFIX):
                try:
                    entry = json.loads(line[len(GEOMETRY_PREFIX):])
                except json.JSONDecodeError:
                    continue  # a line still being written
                latest[entry["window"]] = entry
        return latest

    def window(self, window_id):
        return self.windows().get(f"0x{window_id:x}")

    def wait_window(self, title=None, cls=None, exclude=(), timeout=30, widget=None):
        """Id of a visible window of the program whose title matches `title` (a regex) and/or whose
        class is `cls`; with `widget` (a dict of criteria, see find_widgets) it must also hold such a
        widget. Windows in `exclude` are skipped."""
        def probe():
            self._check_alive()
            visible = set(self.visible_window_ids())
            for entry in sorted(self.windows().values(), key=lambda e: -e["seq"]):
                wid = int(entry["window"], 16)
                if wid in exclude or wid not in visible:
                    continue
                if title is not None and not re.search(title, entry.get("title", "")):
                    continue
                if cls is not None and entry.get("class") != cls:
                    continue
                if widget is not None and not find_widgets(entry, **widget):
                    continue
                return wid
            return None
        what = " ".join(filter(None, [f"title /{title}/" if title else None, cls, str(widget or "")]))
        return poll(f"a window ({what})", probe, timeout=timeout)

    def wait_window_gone(self, window_id, timeout=30):
        poll(f"window 0x{window_id:x} to close",
             lambda: window_id not in self.visible_window_ids(), timeout=timeout)

    def wait_widget(self, window_id, timeout=30, **criteria):
        """The first widget of the window matching the criteria, once it is there."""
        def probe():
            self._check_alive()
            entry = self.window(window_id)
            found = find_widgets(entry, **criteria) if entry else []
            return found[0] if found else None
        try:
            widget = poll(f"widget {criteria} in window 0x{window_id:x}", probe, timeout=timeout)
        except E2EFailure as failure:
            raise E2EFailure(f"{failure}{self._near_misses(window_id, criteria)}") from None
        widget["_found_in"] = (window_id, criteria)
        return widget

    def _near_misses(self, window_id, criteria):
        """What the widgets with the wanted name or class show instead, for the failure message."""
        entry = self.window(window_id) or {}
        loose = {key: value for key, value in criteria.items() if key in ("name", "cls")}
        if not loose or loose == criteria:
            return ""
        shown = [{key: w.get(key) for key in ("name", "class", "text", "enabled") if key in w}
                 for w in find_widgets(entry, **loose)]
        return f"; present instead: {shown}"

    SETTLE_S = 0.25

    def _settled(self, widget, timeout=10.0):
        """`widget` as it stands once its rectangle holds still: a window that is still being laid
        out (or resized to fit the screen) is described again within the dump's poll interval, and
        a click at the old place would hit a neighbour."""
        if "_found_in" not in widget:
            return widget
        window_id, criteria = widget["_found_in"]
        rect = lambda w: (w["x"], w["y"], w["w"], w["h"])
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            time.sleep(self.SETTLE_S)
            entry = self.window(window_id)
            found = find_widgets(entry, **criteria) if entry else []
            if not found:
                return widget
            if rect(found[0]) == rect(widget):
                return widget
            found[0]["_found_in"] = (window_id, criteria)
            widget = found[0]
        return widget

    def window_texts(self, window_id):
        entry = self.window(window_id) or {}
        return [w.get("text", "") for w in entry.get("widgets", []) if w.get("text")]

    # --- the log -----------------------------------------------------------------------------

    def log_text(self, whole=False):
        try:
            data = self.ws.app_log.read_bytes()
        except OSError:
            return ""
        return data[(0 if whole else self._log_offset):].decode("utf-8", errors="replace")

    def wait_log(self, pattern, timeout=60):
        """The first line of this run's log matching the regex `pattern`."""
        regex = re.compile(pattern)

        def probe():
            for line in self.log_text().splitlines():
                if regex.search(line):
                    return line
            self._check_alive()
            return None
        return poll(f"log line /{pattern}/", probe, timeout=timeout)


def find_widgets(window_entry, cls=None, name=None, text=None, enabled=None, checked=None):
    """Widgets of a window description matching every given criterion; `text` is a regex that
    must match the whole text."""
    found = []
    for widget in (window_entry or {}).get("widgets", []):
        if cls is not None and widget.get("class") != cls:
            continue
        if name is not None and widget.get("name") != name:
            continue
        if text is not None and not re.fullmatch(text, widget.get("text", ""), flags=re.S):
            continue
        if enabled is not None and widget.get("enabled") != enabled:
            continue
        if checked is not None and widget.get("checked") != checked:
            continue
        found.append(widget)
    return found


# --------------------------------------------------------------------------------------------
# Checks on what a run leaves behind
# --------------------------------------------------------------------------------------------

def check_log_format(path, tool_output_in_errors=False):
    """Every line of the log file is a record in the program's line format. With
    `tool_output_in_errors`, an error record may go on over several lines: the messages that
    quote a failed tool's error output hold its line breaks."""
    lines = Path(path).read_text(encoding="utf-8").splitlines()
    check(lines, f"{path} is empty")
    bad, level = [], None
    for line in lines:
        match = LOG_LINE.match(line)
        if match:
            level = match.group(1)
        elif not (tool_output_in_errors and level == "ERROR"):
            bad.append(line)
    check(not bad, f"{len(bad)} line(s) of {path} are not in the log format, e.g. {bad[:3]!r}")
    return lines


def check_project_file_format(path):
    """project.json as the store writes it: two-space indent, members in order, no trailing
    line break, UTF-8 written as it is. Returns the parsed document."""
    raw = Path(path).read_bytes()
    text = raw.decode("utf-8")
    check(not text.endswith("\n"), f"{path} ends with a line break")
    document = json.loads(text)
    check(list(document)[:4] == ["name", "input_path", "project_metadata", "edit_graph"],
          f"{path}: members {list(document)} are not name, input_path, project_metadata, edit_graph[, metadata]")
    check(set(document) <= {"name", "input_path", "project_metadata", "edit_graph", "metadata"},
          f"{path}: unexpected members {list(document)}")
    check(list(document["project_metadata"]) == ["title", "description", "source_file", "created_at", "updated_at"],
          f"{path}: project_metadata members {list(document['project_metadata'])}")
    check(list(document["edit_graph"]) == ["input_path", "in_time", "out_time", "cut_start", "cut_end",
                                           "cut_segments", "crop", "effects"],
          f"{path}: edit_graph members {list(document['edit_graph'])}")
    check(list(document["edit_graph"]["crop"]) == ["preset", "x", "y", "width", "height", "maintain_aspect"],
          f"{path}: crop members {list(document['edit_graph']['crop'])}")
    if "metadata" in document:
        check(list(document["metadata"]) == ["duration", "fps", "width", "height", "codec_video", "codec_audio",
                                             "bitrate", "size", "format_name"],
              f"{path}: metadata members {list(document['metadata'])}")
    # Python's own writer with indent=2 and the same separators gives the same bytes, except for the
    # spelling of doubles, which the program writes in the shortest form (as Python's repr does).
    expected = json.dumps(document, indent=2, ensure_ascii=False)
    check(text == expected, f"{path} is not written with two-space indent and ': ' separators:\n{text}")
    for stamp in ("created_at", "updated_at"):
        check(re.fullmatch(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}", document["project_metadata"][stamp]),
              f"{path}: {stamp} {document['project_metadata'][stamp]!r} is not ISO to the second")
    return document


@contextlib.contextmanager
def scenario(name, artefacts_root, keep=False):
    """A workspace in a fresh temporary folder; removed afterwards unless the run failed or
    TAVELLO_E2E_KEEP is set."""
    root = Path(tempfile.mkdtemp(prefix=f"tavello_e2e_{name}_"))
    artefacts = Path(artefacts_root) / name
    if artefacts.exists():
        shutil.rmtree(artefacts)
    ws = Workspace(root, artefacts)
    failed = False
    try:
        yield ws
    except BaseException:
        failed = True
        raise
    finally:
        if failed or keep or os.environ.get("TAVELLO_E2E_KEEP"):
            log(f"run folder kept: {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)


def main_guard(function):
    """Runs a test function; exits 0 when it passed, 1 when a check failed."""
    try:
        function()
    except E2EFailure as failure:
        log(f"FAILED: {failure}")
        sys.exit(1)
    log("passed")
    sys.exit(0)
