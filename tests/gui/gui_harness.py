"""The management program under test: a display and a Wine prefix of its
own (WineDesktop), a laid-out program directory with VarneGUI.exe in it
(GuiProgram), and the driver program that finds its windows and controls and
works them through window messages (Driver).

Control and command IDs come from gui/gui_ids.h, the header that the
program's resources and the driver include as well. Test modules take the
fixtures below (import them by name) or build sessions of their own."""
import contextlib
import http.client
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("VARNE_BUILD", ROOT / "build"))
TOOLS = BUILD / "tests" / "tools"
DRIVER = BUILD / "tests" / "gui" / "guidriver.exe"
PICTURES = ROOT / "gui" / "pictures"
# Screenshots kept for a person to look at (not compared byte for byte).
SCREENSHOTS = BUILD / "gui-screenshots"

MAIN = "VARNE_GUI_MAIN"
ABOUT = "VARNE_GUI_ABOUT"
PRODUCT = "Varne个人网站服务器"


def read_ids(header=ROOT / "gui" / "gui_ids.h"):
    """Every #define NAME NUMBER of the ID header."""
    ids = {}
    for name, value in re.findall(r"^#define\s+(\w+)\s+(0x[0-9A-Fa-f]+|\d+)", header.read_text(), re.M):
        ids[name] = int(value, 0)
    return ids


ID = read_ids()

WM_CLOSE, WM_QUERYENDSESSION, WM_COMMAND, WM_SYSCOMMAND = 0x0010, 0x0011, 0x0111, 0x0112
WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP = 0x201, 0x202, 0x203, 0x204, 0x205
WM_SETFOCUS, WM_KEYDOWN, WM_CHAR = 0x0007, 0x100, 0x102
BM_GETCHECK = 0x00F0
SC_MINIMIZE = 0xF020
IDOK, IDYES, IDNO = 1, 6, 7


def wait_for(condition, timeout=30, step=0.2, what="a condition"):
    """Polls until the condition gives a true value, which is the result."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        assert time.monotonic() < deadline, f"timed out waiting for {what} (last value {value!r})"
        time.sleep(step)


def win_path(path):
    return "Z:" + str(path).replace("/", "\\")


def unescape(field):
    return re.sub(r"\\(.)", lambda m: {"t": "\t", "r": "\r", "n": "\n"}.get(m.group(1), m.group(1)), field)


class WineDesktop:
    """An Xvfb display and a private Wine prefix, ended together."""

    def __init__(self, base):
        self.base = pathlib.Path(base)
        self.prefix = self.base / "prefix"
        self.xvfb = None
        self.display = None

    def start(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp"], pass_fds=[write_end], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            self.display = ":" + pipe.readline().strip()
        assert self.display != ":", "Xvfb did not report its display"
        self.env = {**os.environ, "DISPLAY": self.display, "WINEPREFIX": str(self.prefix), "LANG": "zh_CN.UTF-8",
                    "WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=", "WINEARCH": "win64"}
        quiet = {"env": self.env, "stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL,
                 "stderr": subprocess.DEVNULL}
        subprocess.run([ROOT / "scripts" / "boot-prefix"], check=True, env=self.env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)
        # The service manager answers late unless the boot's own server has
        # ended and one persistent server keeps the prefix up.
        subprocess.run(["timeout", "60", "wineserver", "-w"], **quiet)
        subprocess.run(["timeout", "30", "wineserver", "-p"], **quiet)
        return self

    def run(self, args, timeout=60, **kwargs):
        """Runs a Windows program in the prefix to its end."""
        return subprocess.run(["timeout", "-k", "5", str(timeout), "wine", *map(str, args)], env=self.env,
                              capture_output=True, timeout=timeout + 10, **kwargs)

    def start_program(self, args, cwd, extra_env=None, **kwargs):
        """The program under `timeout`, which leads a process group of its own
        (end_program ends the group, the Windows program with it)."""
        return subprocess.Popen(["timeout", "-k", "5", "1200", "wine", *map(str, args)], cwd=cwd,
                                env={**self.env, **(extra_env or {})}, **kwargs)

    @staticmethod
    def end_program(process):
        """Kills a program of start_program that did not end by itself."""
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()

    def screenshot(self, path=None, crop=None):
        """The screen (or the crop: left, top, right, bottom) as (width,
        height, RGB bytes); with a path also written there as PNG."""
        geometry = []
        if crop is not None:
            left, top, right, bottom = crop
            geometry = ["-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage"]
        if path is not None:
            path.parent.mkdir(parents=True, exist_ok=True)
            subprocess.run(["import", "-display", self.display, "-window", "root", *geometry, str(path)], check=True)
        raw = subprocess.run(["import", "-display", self.display, "-window", "root", *geometry, "-depth", "8",
                              "ppm:-"], check=True, capture_output=True).stdout
        return parse_ppm(raw)

    POINTER_ACTIONS = {"move": [], "ldown": ["mousedown", "1"], "lup": ["mouseup", "1"],
                       "rdown": ["mousedown", "3"], "rup": ["mouseup", "3"]}

    def pointer(self, action, x, y):
        """Moves the X pointer to the screen point, then presses or releases a button there (xdotool)."""
        subprocess.run(["xdotool", "mousemove", str(x), str(y), *self.POINTER_ACTIONS[action]], env=self.env,
                       check=True, stdout=subprocess.DEVNULL)

    def stop(self):
        quiet = {"env": getattr(self, "env", None), "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        if self.display is not None:
            subprocess.run(["timeout", "30", "wineserver", "-k"], **quiet)
            end_prefix_processes(self.prefix)
        if self.xvfb is not None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
        shutil.rmtree(self.prefix, ignore_errors=True)


def end_prefix_processes(prefix):
    """Ends any process still running in the prefix (one caught between its
    creation and the wineserver's end would hang on)."""
    marker = f"WINEPREFIX={prefix}".encode()
    for environ in pathlib.Path("/proc").glob("[0-9]*/environ"):
        try:
            if marker in environ.read_bytes().split(b"\0"):
                os.kill(int(environ.parent.name), signal.SIGKILL)
        except (OSError, ValueError):
            pass


def parse_ppm(raw):
    """(width, height, RGB bytes) of a binary PPM."""
    fields = []
    position = 0
    while len(fields) < 4:
        while raw[position:position + 1].isspace():
            position += 1
        if raw[position:position + 1] == b"#":
            position = raw.index(b"\n", position)
            continue
        end = position
        while not raw[end:end + 1].isspace():
            end += 1
        fields.append(raw[position:end])
        position = end
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    width, height = int(fields[1]), int(fields[2])
    return width, height, raw[position + 1:position + 1 + width * height * 3]


class Image:
    """Pixels of a screenshot or a picture file, addressed as (x, y)."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self.rgb[offset:offset + 3])


def read_bmp(path):
    """A 24-bit bottom-up BMP file as an Image."""
    data = pathlib.Path(path).read_bytes()
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    assert int.from_bytes(data[28:30], "little") == 24, "a 24-bit bitmap"
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        source = height - 1 - y if height > 0 else y
        row = data[offset + source * stride:offset + source * stride + width * 3]
        rows.append(bytes(b for i in range(0, len(row), 3) for b in (row[i + 2], row[i + 1], row[i])))
    return Image(width, abs(height), b"".join(rows))


def read_icon_colours(path, size=16):
    """The colours of the opaque pixels of an icon file's image of the size
    (a 32-bit image stored as a bitmap)."""
    data = pathlib.Path(path).read_bytes()
    count = int.from_bytes(data[4:6], "little")
    for i in range(count):
        entry = data[6 + 16 * i:22 + 16 * i]
        if (entry[0] or 256) != size:
            continue
        length = int.from_bytes(entry[8:12], "little")
        start = int.from_bytes(entry[12:16], "little")
        image = data[start:start + length]
        assert image[:4] != b"\x89PNG", "a bitmap image"
        header = int.from_bytes(image[0:4], "little")
        pixels = image[header:header + size * size * 4]
        return {(pixels[i + 2], pixels[i + 1], pixels[i]) for i in range(0, len(pixels), 4) if pixels[i + 3] == 255}
    raise AssertionError(f"no {size} x {size} image in {path}")


class Driver:
    """The driver program: one command a line, one answer a line."""

    def __init__(self, desktop):
        self.process = desktop.start_program([DRIVER], cwd=desktop.base, stdin=subprocess.PIPE,
                                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def call(self, *fields):
        line = "\t".join(str(field) for field in fields) + "\n"
        self.process.stdin.write(line.encode("utf-8"))
        self.process.stdin.flush()
        answer = self.process.stdout.readline().decode("utf-8").rstrip("\r\n")
        assert answer, f"the driver ended during {fields}"
        status, *rest = answer.split("\t")
        if status != "ok":
            raise LookupError(f"{fields}: {rest}")
        # An empty answer is one empty field.
        return [unescape(field) for field in rest] or [""]

    def stop(self):
        try:
            self.process.stdin.write(b"quit\n")
            self.process.stdin.close()
            self.process.wait(timeout=20)
        except (OSError, subprocess.TimeoutExpired):
            WineDesktop.end_program(self.process)


def dialog(title):
    """The window name of a window built from a template without a class of
    its own (an editor, the plug-in information window, a file dialog)."""
    return "#32770|" + title


def lay_out_program(directory):
    """A program directory laid out by scripts/layout, with VarneGUI.exe."""
    subprocess.run([ROOT / "scripts" / "layout", directory, BUILD], check=True)
    return pathlib.Path(directory)


class GuiProgram:
    """VarneGUI.exe running from its program directory on a desktop, and the
    driver that works its windows."""

    def __init__(self, desktop, directory, extra_env=None):
        self.desktop = desktop
        self.dir = pathlib.Path(directory)
        self.process = desktop.start_program([self.dir / "VarneGUI.exe"], cwd=self.dir, extra_env=extra_env,
                                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
        self.driver = Driver(desktop)

    # Windows and controls. `window` is a window class; a control is an ID
    # name of gui_ids.h or a number (0: the window itself).
    def _id(self, control):
        return ID[control] if isinstance(control, str) else control

    def call(self, command, control=0, *fields, window=MAIN):
        return self.driver.call(command, window, self._id(control), *fields)

    def set_text(self, control, text, window=MAIN):
        self.call("settext", control, text, window=window)

    def exists(self, window=MAIN):
        return bool(self.driver.call("find", window)[0])

    def shown(self, window=MAIN):
        """True once the window is up: it is visible. A window from a dialog
        template is found as soon as it is made, before its controls; it is
        shown once they are there."""
        try:
            return self.visible(window=window)
        except LookupError:
            return False

    def text(self, control=0, window=MAIN):
        return self.call("text", control, window=window)[0]

    def enabled(self, control, window=MAIN):
        return self.call("enabled", control, window=window) == ["1"]

    def visible(self, control=0, window=MAIN):
        return self.call("visible", control, window=window) == ["1"]

    def style(self, control=0, window=MAIN):
        return int(self.call("style", control, window=window)[0])

    def rect(self, control=0, window=MAIN):
        return tuple(int(v) for v in self.call("rect", control, window=window)[0].split())

    def client(self, control=0, window=MAIN):
        return tuple(int(v) for v in self.call("client", control, window=window)[0].split())

    def click(self, control, window=MAIN):
        self.call("click", control, window=window)

    def mouse_click(self, control, window=MAIN):
        """A real left click in the middle of the control (link labels look where the cursor is)."""
        left, top, right, bottom = self.rect(control, window=window)
        for action in ("ldown", "lup"):
            self.mouse(action, (left + right) // 2, (top + bottom) // 2)

    def mouse(self, action, x, y):
        """Real mouse input at a screen point (move, ldown, lup, rdown, rup),
        as a person's mouse gives it: the X server moves its pointer there
        and changes the button, and Wine finds the window under the pointer.
        (Input sent through Windows would move the pointer twice: the program
        would meet the X pointer's own echo of the move, late, after the
        next input.)"""
        self.desktop.pointer(action, x, y)

    def input_state(self, window=MAIN):
        """What holds the mouse on the window's thread: a subset of "move"
        (the system's move or size loop), "menu" (a menu's mode) and
        "capture" (a window has the capture)."""
        return set(self.driver.call("inputstate", window)[0].split())

    def moving(self, window=MAIN):
        """True while the window's thread runs the system's move or size loop."""
        return "move" in self.input_state(window)

    def text_size(self, control, face, points, weight=400, window=MAIN):
        """(width, height) that the label's text needs, wrapped at the label's
        width, in the font, and the font's line height."""
        return tuple(int(v) for v in self.call("textsize", control, face, points, weight, window=window))

    def post(self, control, message, wparam=0, lparam=0, window=MAIN):
        self.call("post", control, message, wparam, lparam, window=window)

    def send(self, control, message, wparam=0, lparam=0, window=MAIN):
        return int(self.call("send", control, message, wparam, lparam, window=window)[0])

    def command(self, name):
        """A command of the hidden menus, as its menu item sends it."""
        self.post(0, WM_COMMAND, ID[name])

    def tabs(self):
        return self.call("tabs", "IDC_TABS")

    def select_page(self, index):
        self.call("tabclick", "IDC_TABS", index)

    def status(self, pane):
        return self.call("status", "IDC_STATUS", pane)[0]

    def tray(self, mouse_message):
        self.driver.call("tray", mouse_message)

    # List views (report view): rows and cells, selection, clicks on a row.
    def list_count(self, control):
        return int(self.call("lvcount", control)[0])

    def list_rows(self, control, columns):
        """Every row's first `columns` cells, read whole (the driver reads the
        list until two reads agree)."""
        count, *cells = self.call("lvrows", control, columns)
        return [cells[row * columns:(row + 1) * columns] for row in range(int(count))]

    def list_selected(self, control):
        return int(self.call("lvselected", control)[0])

    def list_select(self, control, row):
        self.call("lvselect", control, row)

    def list_double_click(self, control, row):
        self.call("lvdblclick", control, row)

    def list_right_click(self, control, row):
        self.call("lvrclick", control, row)

    def combo_items(self, control, window=MAIN):
        """(selected index or -1, [item texts]) of a combo box."""
        selected, *items = self.call("cbitems", control, window=window)
        return int(selected), items

    def box(self, title):
        """The text of the shown message box with the title, or None."""
        found = self.driver.call("box", title)
        return found[1] if found[0] else None

    def wait_box(self, title, timeout=30):
        return wait_for(lambda: self.box(title), timeout=timeout, what=f"a message box titled {title!r}")

    def answer(self, title, button=IDOK):
        """Presses a button of the box and waits for that box to close (the
        next box may have the same title)."""
        shown = self.driver.call("box", title)[0]
        self.driver.call("answer", title, button)
        wait_for(lambda: self.driver.call("box", title)[0] != shown, timeout=10,
                 what=f"the box {title!r} to close")

    def take_box(self, title, button=IDOK, timeout=30):
        """Waits for the box with the title, presses the button and gives the box's text."""
        text = self.wait_box(title, timeout=timeout)
        self.answer(title, button)
        return text

    def windows(self):
        """(class, title, (left, top, right, bottom)) of every visible top-level window."""
        rows = []
        for field in filter(None, self.driver.call("windows")):
            kind, title, rect = field.split("|")
            rows.append((kind, title, tuple(int(v) for v in rect.split())))
        return rows

    def wait_started(self, timeout=60):
        """Waits for the end of the start-up: the window shown and the tray icon set."""
        wait_for(self.shown, timeout=timeout, what="the main window")
        wait_for(lambda: self.status(0).startswith("系统内存："), timeout=timeout, what="the memory text")
        return self

    def exit(self):
        """Ends the program as 退出 does, and waits for its end."""
        if self.process.poll() is None and self.exists():
            self.command("IDM_FILE_EXIT")
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            WineDesktop.end_program(self.process)
        # The server drops a dead program's windows a moment after its end;
        # until then the next program's lookups would find them.
        wait_for(lambda: not self.exists(), timeout=30, what="the main window to go")

    def stop(self):
        self.exit()
        self.driver.stop()

    def screenshot(self, name, window=MAIN, control=0):
        """Keeps a screenshot of a window for a person to look at."""
        return self.desktop.screenshot(SCREENSHOTS / name, crop=self.rect(control, window=window))


def set_ini_values(path, section, values):
    """Sets keys of one section of an INI file written in GBK with CR LF
    lines (the section is appended when missing), as a test prepares a file."""
    path = pathlib.Path(path)
    lines = path.read_bytes().decode("gbk").split("\r\n") if path.exists() else []
    start = next((i for i, line in enumerate(lines) if line.strip().lower() == f"[{section.lower()}]"), None)
    if start is None:
        lines[len(lines) - (lines[-1:] == [""]):] = [f"[{section}]", ""]
        start = len(lines) - 2
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("[")), len(lines))
    for key, value in values.items():
        found = [i for i in range(start + 1, end) if lines[i].split("=", 1)[0].lower() == key.lower()]
        if found:
            lines[found[0]] = f"{key}={value}"
        else:
            lines.insert(end, f"{key}={value}")
            end += 1
    path.write_bytes("\r\n".join(lines).encode("gbk"))


EMULATION_KEY = r"HKLM\SOFTWARE\Microsoft\Internet Explorer\MAIN\FeatureControl\FEATURE_BROWSER_EMULATION"


def emulation_value(desktop):
    """The browser-emulation value of VarneGUI.exe as reg.exe shows it, or None."""
    done = desktop.run(["reg", "query", EMULATION_KEY, "/v", "VarneGUI.exe"])
    found = re.search(r"VarneGUI\.exe\s+REG_DWORD\s+(0x[0-9a-fA-F]+)", done.stdout.decode(errors="replace"))
    return int(found.group(1), 16) if found else None


def free_port():
    with socket.socket() as s:
        s.bind(("0.0.0.0", 0))
        return s.getsockname()[1]


class ServerWorker:
    """varne.exe /worker started on the desktop from a GUI test's program
    directory, serving what the program wrote, on a free port and with small
    connection counts."""

    def __init__(self, desktop, directory):
        self.desktop = desktop
        self.dir = pathlib.Path(directory)
        self.port = free_port()
        set_ini_values(self.dir / "Config" / "Varne.ini", "Listen", {"Port": self.port})
        set_ini_values(self.dir / "Config" / "Varne.ini", "Performance", {"Connections": 16, "MaxConn": 64})
        (self.dir / "error.log").unlink(missing_ok=True)
        self.process = desktop.start_program([self.dir / "varne.exe", "/worker"], cwd=self.dir,
                                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                             stderr=subprocess.DEVNULL)
        wait_for(self._listening, timeout=90, what="the worker to accept connections")

    def _listening(self):
        assert self.process.poll() is None, f"the worker ended: {self.error_log()}"
        try:
            socket.create_connection(("127.0.0.1", self.port), timeout=2).close()
            return True
        except OSError:
            return False

    def get(self, path, host):
        """(status, headers, body) of a GET with that Host."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=60)
        try:
            connection.request("GET", path, headers={"Host": host, "Connection": "close"})
            reply = connection.getresponse()
            return reply.status, dict(reply.getheaders()), reply.read()
        finally:
            connection.close()

    def error_log(self):
        """The error log's messages without their time stamps."""
        path = self.dir / "error.log"
        text = path.read_bytes().decode("gbk") if path.exists() else ""
        return [re.sub(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - - ", "", line) for line in text.split("\r\n")[:-1]]

    def stop(self):
        """Ends the worker; gives what it printed on its console."""
        pid = (self.dir / "Varne.pid").read_text().strip() if (self.dir / "Varne.pid").exists() else ""
        if pid and self.process.poll() is None:
            self.desktop.run([TOOLS / "processtool.exe", "kill", pid, 1], timeout=30)
        try:
            output, _ = self.process.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            WineDesktop.end_program(self.process)
            output, _ = self.process.communicate()
        return output.decode("gbk", errors="replace")


def start_gui(desktop, directory, extra_env=None, prepare=None):
    """Lays out a program directory (prepare(directory) may change it), starts
    the program there and gives it once its window is up; the caller stops it."""
    lay_out_program(directory)
    if prepare is not None:
        prepare(pathlib.Path(directory))
    return GuiProgram(desktop, directory, extra_env)


@contextlib.contextmanager
def running_gui(desktop, directory, prepare=None):
    """The program started (start_gui) and up, stopped afterwards."""
    program = start_gui(desktop, directory, prepare=prepare)
    try:
        yield program.wait_started()
    finally:
        program.stop()


@contextlib.contextmanager
def desktop_session():
    """A started WineDesktop in a temporary folder, ended and removed afterwards."""
    base = pathlib.Path(tempfile.mkdtemp(prefix="varne-gui-"))
    session = WineDesktop(base)
    try:
        yield session.start()
    finally:
        session.stop()
        shutil.rmtree(base, ignore_errors=True)


@pytest.fixture(scope="module")
def desktop():
    """A display and a Wine prefix shared by one test module."""
    with desktop_session() as session:
        yield session


@pytest.fixture
def own_desktop():
    """A display and a Wine prefix for one test (a service belongs to a whole prefix)."""
    with desktop_session() as session:
        yield session


@pytest.fixture(scope="module")
def gui(desktop):
    """The program started once for a module's tests, in a program directory
    with the default settings."""
    with running_gui(desktop, desktop.base / "Varne") as program:
        yield program
