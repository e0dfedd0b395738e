"""The 服务 page against Wine's service manager with the real varne.exe:
the service absent, installed, started (the site answers over HTTP),
stopped (no varne.exe is left) and removed; the 文件 menu's items and the
tray icon follow the state.

The service belongs to the whole prefix (and an installed automatic service
would start whenever the prefix boots), so the test has a prefix of its own."""
import re
import socket
import urllib.request

from gui_harness import (PICTURES, PRODUCT, TOOLS, WM_KEYDOWN, WM_RBUTTONUP, Image, read_icon_colours, start_gui,
                         wait_for, own_desktop)  # noqa: F401 (fixture)

SERVICE_BUTTONS = ["IDC_SVC_START", "IDC_SVC_STOP", "IDC_SVC_INSTALL", "IDC_SVC_UNINSTALL"]
DESCRIPTION = "Varne网站服务器工作进程。"
VK_ESCAPE = 0x1B
ERROR_SERVICE_DOES_NOT_EXIST = 1060


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def set_port(directory, port):
    ini = directory / "Config" / "Varne.ini"
    ini.write_bytes(re.sub(rb"(?m)^Port=\d*\r$", b"Port=%d\r" % port, ini.read_bytes()))


def buttons(gui):
    return [gui.enabled(button) for button in SERVICE_BUTTONS]


def file_menu_items(gui):
    """Which of the 文件 menu's items (启动服务, 停止服务, 退出) are enabled, as
    the menu that the tray icon pops up shows them: an enabled item's text is
    black, a disabled one's grey. (Wine cannot read another process's menu.)"""
    gui.tray(WM_RBUTTONUP)
    menu = wait_for(lambda: [rect for kind, _, rect in gui.windows() if kind == "#32768"], what="the 文件 menu")[0]
    image = Image(*gui.desktop.screenshot(crop=menu))
    gui.post(0, WM_KEYDOWN, VK_ESCAPE)
    wait_for(lambda: not any(kind == "#32768" for kind, _, _ in gui.windows()), what="the menu to close")
    bands, current = [], []
    for y in range(1, image.height - 1):
        row = [image.pixel(x, y) for x in range(2, image.width - 2)]
        if any(pixel != (255, 255, 255) for pixel in row):
            current += row
        elif current:
            bands.append(current)
            current = []
    # Text bands are several rows high; the separator is one line.
    items = [band for band in bands if len(band) > 3 * (image.width - 4)]
    assert len(items) == 3, f"{len(items)} item bands"
    return [any(max(pixel) < 64 for pixel in band) for band in items]


def tray_shows(gui, icon_file, other_file):
    own, other = read_icon_colours(PICTURES / icon_file), read_icon_colours(PICTURES / other_file)
    tray = [rect for kind, _, rect in gui.windows() if "tray" in kind.lower()][0]
    image = Image(*gui.desktop.screenshot(crop=tray))
    pixels = {image.pixel(x, y) for y in range(image.height) for x in range(image.width)}
    return bool(pixels & (own - other)) and not pixels & (other - own)


def varne_processes(desktop):
    done = desktop.run([TOOLS / "processtool.exe", "list"])
    return [line for line in done.stdout.decode(errors="replace").splitlines() if line.lower().endswith("varne.exe")]


def service_exists(desktop):
    """Whether the service manager knows the service (the shell sees exit codes modulo 256)."""
    return desktop.run([TOOLS / "servicectl.exe", "query", "Varne"]).returncode != ERROR_SERVICE_DOES_NOT_EXIST % 256


def wait_state(gui, label, timeout=60):
    """Waits for the state label; a time-out names the label and the service manager's view."""
    try:
        wait_for(lambda: gui.text("IDC_SVC_STATE") == label, timeout=timeout, what=f"the state {label}")
    except AssertionError:
        query = gui.desktop.run([TOOLS / "servicectl.exe", "query", "Varne"]).stdout.decode(errors="replace")
        raise AssertionError(f"state label {gui.text('IDC_SVC_STATE')!r}, not {label!r}; service: {query!r}; "
                             f"varne processes: {varne_processes(gui.desktop)}") from None


def fetch(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=5) as reply:
            return reply.status, reply.read()
    except OSError:
        return None


def test_service_page_installs_starts_stops_and_removes_the_service(own_desktop):
    port = free_port()
    gui = start_gui(own_desktop, own_desktop.base / "Varne", prepare=lambda directory: set_port(directory, port))
    try:
        gui.wait_started()
        assert gui.text("IDC_SVC_STATE") == "找不到服务"
        assert buttons(gui) == [False, False, True, False]
        assert not gui.enabled("IDC_SVC_PICTURE")
        assert file_menu_items(gui) == [False, False, True]

        gui.click("IDC_SVC_INSTALL")
        assert gui.wait_box(PRODUCT, timeout=60) == "服务安装指令已经成功发送。"
        gui.answer(PRODUCT)
        # The description was read after the install had finished.
        wait_for(lambda: gui.text("IDC_SVC_LOG") == DESCRIPTION, what="the description in the log box")
        wait_state(gui, "已经停止")
        assert service_exists(own_desktop)
        wait_for(lambda: buttons(gui) == [True, False, False, True], what="buttons of a stopped service")
        assert file_menu_items(gui) == [True, False, True]

        gui.click("IDC_SVC_START")
        wait_state(gui, "正在运行")
        status, body = wait_for(lambda: fetch(port), timeout=60, what="the site over HTTP")
        assert status == 200 and body
        wait_for(lambda: buttons(gui) == [False, True, False, False], what="buttons of a running service")
        assert gui.enabled("IDC_SVC_PICTURE")
        assert file_menu_items(gui) == [False, True, True]
        wait_for(lambda: tray_shows(gui, "tray_running.ico", "tray_stopped.ico"), what="the running tray icon")

        gui.click("IDC_SVC_STOP")
        wait_state(gui, "已经停止")
        wait_for(lambda: not varne_processes(own_desktop), timeout=30, what="no varne.exe left")
        wait_for(lambda: buttons(gui) == [True, False, False, True], what="buttons of a stopped service")
        wait_for(lambda: tray_shows(gui, "tray_stopped.ico", "tray_running.ico"), what="the stopped tray icon")

        gui.click("IDC_SVC_UNINSTALL")
        assert gui.wait_box(PRODUCT, timeout=60) == "服务卸载指令已经成功发送。"
        gui.answer(PRODUCT)
        wait_for(lambda: gui.text("IDC_SVC_LOG") == "", what="an empty log box")
        wait_state(gui, "找不到服务")
        assert not service_exists(own_desktop)
        assert buttons(gui) == [False, False, True, False]
    finally:
        gui.stop()
