"""The update check against a local HTTP server that stands in for the
update server (reached through the test override VARNE_UPDATE_SERVER): the
same version, another version (the 更新 page, the red result, the update
window and its buttons, the links), no server, a version file whose
connection is reset or closed in the middle, and an answer that never ends;
the updater is a stand-in that notes that it ran. The check runs once per
program start, so each case starts the program."""
import http.server
import shutil
import socket
import struct
import threading
import time

import pytest

from gui_harness import (BUILD, EMULATION_KEY, Image, emulation_value, free_port, start_gui, wait_for,  # noqa: F401
                         desktop)

UPDATE = "VARNE_GUI_UPDATE"
AGENT = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)"
UP_TO_DATE = "您正在使用的版本是最新的。"
NEW_VERSION_NOTE = "建议到项目网站下载更新，可以获取新功能和错误修复。"
UPDATER = BUILD / "tests" / "gui" / "updater_standin.exe"
PAGE_FONT = ("宋体", 9)  # the font of the page's template

# The version file of each case, under /<case>/Varne/version.txt.
VERSION_FILES = {"same": b"Varne/0.3.1", "line-end": b"Varne/0.3.1\r\n", "lower-case": b"varne/0.4.0"}
ENDLESS_START = b"Varne/9.9.9 "
# The first 1,200 bytes of a 5,000-byte version file whose connection ends there.
CUT_START = b"Varne/9.9.9 " + b"x" * 1188
CUT_LENGTH = 5000


class UpdateServer(http.server.BaseHTTPRequestHandler):
    requests = []

    def do_GET(self):
        UpdateServer.requests.append((self.path, self.request_version, dict(self.headers)))
        case, _, rest = self.path.lstrip("/").partition("/")
        if rest != "Varne/version.txt":
            self.answer(b"<html><body>news</body></html>")
        elif case in ("reset", "closed"):
            self.cut(reset=case == "reset")
        elif case == "endless":
            self.send_response(200)
            self.end_headers()
            self.stream_forever()
        elif case in VERSION_FILES:
            self.answer(VERSION_FILES[case])
        else:
            self.send_error(404)

    def answer(self, body):
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def cut(self, reset):
        """Promises CUT_LENGTH bytes, sends CUT_START and ends the connection:
        2 s later with a reset, or at once with a close."""
        self.send_response(200)
        self.send_header("Content-Length", str(CUT_LENGTH))
        self.end_headers()
        self.wfile.write(CUT_START)
        if reset:
            time.sleep(2)
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()

    def stream_forever(self):
        try:
            self.wfile.write(ENDLESS_START)
            deadline = time.monotonic() + 300
            while time.monotonic() < deadline:
                self.wfile.write(b"x" * 65536)
        except OSError:
            pass

    def log_message(self, *args):
        pass


@pytest.fixture(scope="module")
def server():
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), UpdateServer)
    httpd.daemon_threads = True
    thread = threading.Thread(target=httpd.serve_forever, daemon=True)
    thread.start()
    yield f"http://127.0.0.1:{httpd.server_address[1]}"
    httpd.shutdown()
    httpd.server_close()


def start(desktop, name, address):
    def add_updater(directory):
        shutil.copy(UPDATER, directory / "VarneUpdater.exe")
    gui = start_gui(desktop, desktop.base / name, extra_env={"VARNE_UPDATE_SERVER": address}, prepare=add_updater)
    return gui.wait_started()


def result_shown(gui):
    text = gui.text("IDC_UPD_RESULT")
    return text if text != "正在获取版本信息..." else None


def red_ink(gui):
    """The (x, y) of the red pixels of the result label."""
    image = Image(*gui.desktop.screenshot(crop=gui.rect("IDC_UPD_RESULT")))
    return [(x, y) for y in range(image.height) for x in range(image.width)
            if (lambda p: p[0] > 200 and p[1] < 80 and p[2] < 80)(image.pixel(x, y))]


def red_pixels(gui):
    return len(red_ink(gui))


def red_text_width(gui):
    """From the left edge of the red text to its right edge, in pixels."""
    columns = [x for x, _ in red_ink(gui)]
    return max(columns) - min(columns) + 1 if columns else 0


def updater_ran(gui):
    """[the updater's command line] once it ran (the marker is then removed), else None."""
    marker = gui.dir / "updater-ran.txt"
    if not marker.exists():
        return None
    text = marker.read_bytes()
    marker.unlink()
    return [text]


def links_visible(gui):
    return [gui.visible(link) for link in ("IDC_UPD_RUN_LINK", "IDC_UPD_NEWS_LINK")]


def test_same_version_shows_the_note_and_opens_nothing(desktop, server):
    gui = start(desktop, "same", server + "/same")
    try:
        assert wait_for(lambda: result_shown(gui), what="the result") == "Varne/0.3.1"
        gui.select_page(5)
        wait_for(lambda: gui.visible("IDC_UPD_RESULT"), what="the 更新 page")
        assert gui.visible("IDC_UPD_NOTE") and gui.text("IDC_UPD_NOTE") == UP_TO_DATE
        assert links_visible(gui) == [False, False]
        assert red_pixels(gui) == 0
        time.sleep(2)  # well past the update window's 200 ms
        assert not gui.exists(UPDATE)
    finally:
        gui.stop()
    path, version, headers = [r for r in UpdateServer.requests if r[0] == "/same/Varne/version.txt"][-1]
    assert version == "HTTP/1.0" and headers["User-Agent"] == AGENT and headers["Accept"] == "*/*"


def test_new_version_opens_the_page_and_the_update_window(desktop, server):
    gui = start(desktop, "line-end", server + "/line-end")
    try:
        # A line end after the version makes it another version.
        assert wait_for(lambda: result_shown(gui), what="the result") == "Varne/0.3.1\r\n"
        wait_for(lambda: gui.shown(UPDATE), what="the update window")
        assert gui.visible("IDC_UPD_RESULT"), "the 更新 page in front"
        assert gui.text(window=UPDATE) == "最新版本：Varne/0.3.1\r\n"
        left, top, right, bottom = gui.rect(window=UPDATE)
        assert (right - left, bottom - top) == (462, 339)
        assert gui.text("IDC_UPD_NOTE") == NEW_VERSION_NOTE and gui.visible("IDC_UPD_NOTE")
        assert links_visible(gui) == [True, True]
        assert emulation_value(desktop) == 11000
        gui.screenshot("update-window.png", window=UPDATE)

        # 更新 starts the updater without arguments and closes the window,
        # which removes the emulation value this run made.
        gui.click("IDC_UPDWIN_UPDATE", window=UPDATE)
        assert wait_for(lambda: updater_ran(gui), what="the updater") == [b""]
        wait_for(lambda: not gui.exists(UPDATE), what="the update window to close")
        assert emulation_value(desktop) is None
        wait_for(lambda: red_pixels(gui) > 20, what="the result in red")
        gui.screenshot("update-page.png")

        gui.mouse_click("IDC_UPD_NEWS_LINK")
        wait_for(lambda: gui.shown(UPDATE), what="the update window again")
        assert gui.text(window=UPDATE) == "最新版本：Varne"
        gui.click("IDC_UPDWIN_CLOSE", window=UPDATE)
        wait_for(lambda: not gui.exists(UPDATE), what="the update window to close")
        assert updater_ran(gui) is None

        gui.mouse_click("IDC_UPD_RUN_LINK")
        assert wait_for(lambda: updater_ran(gui), what="the updater from the link") == [b""]
        assert gui.process.poll() is None
    finally:
        gui.stop()
    assert emulation_value(desktop) is None


def test_product_word_in_any_case_and_an_emulation_value_of_someone_else(desktop, server):
    desktop.run(["reg", "add", EMULATION_KEY, "/v", "VarneGUI.exe", "/t", "REG_DWORD", "/d", "8000", "/f"])
    gui = start(desktop, "lower-case", server + "/lower-case")
    try:
        assert wait_for(lambda: result_shown(gui), what="the result") == "varne/0.4.0"
        wait_for(lambda: gui.shown(UPDATE), what="the update window")
        assert gui.text(window=UPDATE) == "最新版本：varne/0.4.0"
        gui.click("IDC_UPDWIN_CLOSE", window=UPDATE)
        wait_for(lambda: not gui.exists(UPDATE), what="the update window to close")
        assert emulation_value(desktop) == 8000
        # Bold at the page's own text size: as wide as the text in the page's
        # font made bold (the ink a little narrower than the advance), wider
        # than in its regular weight.
        wait_for(lambda: red_pixels(gui) > 20, what="the result in red")
        regular, bold = (gui.text_size("IDC_UPD_RESULT", *PAGE_FONT, weight)[0] for weight in (400, 700))
        assert regular < bold - 4 <= red_text_width(gui) <= bold + 1, (regular, bold, red_text_width(gui))
    finally:
        gui.stop()
        assert emulation_value(desktop) == 8000
        desktop.run(["reg", "delete", EMULATION_KEY, "/v", "VarneGUI.exe", "/f"])


def test_no_server_a_not_found_answer_and_a_cut_body_read_as_unreachable(desktop, server):
    for name, address in [("nothing", f"http://127.0.0.1:{free_port()}"), ("not-found", server + "/missing"),
                          ("reset", server + "/reset"), ("closed", server + "/closed")]:
        gui = start(desktop, name, address)
        try:
            assert wait_for(lambda: result_shown(gui), what="the result") == "无法连接到服务器", name
            assert links_visible(gui) == [False, False]
            assert not gui.visible("IDC_UPD_NOTE")
        finally:
            gui.stop()


def test_an_endless_answer_is_read_up_to_4_kib(desktop, server):
    gui = start(desktop, "endless", server + "/endless")
    try:
        text = wait_for(lambda: result_shown(gui), timeout=60, what="the result")
        assert text == (ENDLESS_START + b"x" * (4096 - len(ENDLESS_START))).decode()
        # The window keeps working.
        wait_for(lambda: gui.shown(UPDATE), what="the update window")
        gui.click("IDC_UPDWIN_CLOSE", window=UPDATE)
        wait_for(lambda: not gui.exists(UPDATE), what="the update window to close")
    finally:
        gui.stop()
