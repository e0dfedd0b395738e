"""The 设置 page against real settings files: what it shows for present and
missing keys, what 应用 writes (the thirteen values, nothing else touched),
the limits it holds values to, a settings file that cannot be written, and
a restart of the real service under Wine's service manager that makes the
new port answer."""
import pathlib
import urllib.request

import pytest

from gui_harness import (IDNO, IDOK, IDYES, PRODUCT, BM_GETCHECK, set_ini_values, start_gui,  # noqa: F401
                         wait_for, free_port, desktop, own_desktop)

WARNING = "警告"
OS_ERROR = PRODUCT + " - OS Error : "
RESTART_QUESTION = ("成功应用了最新设置。\r\n如果需要立即生效，你需要重新启动服务。\r\n"
                    "现在就想重新启动服务，并生效设置吗？")

# Keys missing from the file show the page's own defaults; the file's own
# values show as the page reads them (leading numbers, "TRUE" in any case).
STARTING_INI = """[Listen]\r
Port=08\r
\r
[Performance]\r
WorkerThreads=12\r
Connections=abc\r
FileMapping=32\r
\r
[Settings]\r
WriteAccessLog=false\r
EnableGZIP=TrUe\r
Debug=yes\r
ServerAdmin=管理员@localhost\r
LoadedPlugins=vCGI.dll\r
\r
[Handler]\r
cgi=vCGI.dll\r
"""

EDIT_BOXES = {
    "IDC_SET_PORT": ("Listen", "Port"),
    "IDC_SET_WORKER_THREADS": ("Performance", "WorkerThreads"),
    "IDC_SET_CONCURRENTS": ("Performance", "Connections"),
    "IDC_SET_KATO": ("Performance", "KeepAlive"),
    "IDC_SET_GZIP_LEVEL": ("Settings", "GZIPCompressLevel"),
    "IDC_SET_GATEWAY_TIMEOUT": ("Settings", "GatewayTimeout"),
    "IDC_SET_STREAM_BUFFER": ("Performance", "Buffer"),
    "IDC_SET_SERVER_ADMIN": ("Settings", "ServerAdmin"),
    "IDC_SET_MAX_CONN": ("Performance", "MaxConn"),
}
CHECK_BOXES = {
    "IDC_SET_WRITE_ACCESS_LOG": ("Settings", "WriteAccessLog"),
    "IDC_SET_ENABLE_GZIP": ("Settings", "EnableGZIP"),
    "IDC_SET_DEVELOPMENT": ("Settings", "Debug"),
    "IDC_SET_DIRECTORY_LISTING": ("Settings", "DirectoryListing"),
}


def read_ini(path):
    """{section: {key: value}} of a GBK INI file, in the file's order."""
    sections, current = {}, None
    for line in pathlib.Path(path).read_bytes().decode("gbk").splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], {})
        elif "=" in line and current is not None:
            key, value = line.split("=", 1)
            current[key.strip()] = value.strip()
    return sections


def prepare(text):
    def write(directory):
        (directory / "Config" / "Varne.ini").write_bytes(text.encode("gbk"))
    return write


def take_boxes(gui, answers):
    """Answers the message boxes as they come, each title of answers with its
    button, until the box with the last title of answers was answered; gives
    [(title, text)] in their order."""
    seen, last = [], list(answers)[-1]
    while True:
        def next_box():
            for title in answers:
                found = gui.driver.call("box", title)
                if found[0]:
                    return title, found[0], found[1]
            return None
        title, handle, text = wait_for(next_box, timeout=60, what=f"a box after {seen}")
        seen.append((title, text))
        gui.driver.call("answer", title, answers[title])
        wait_for(lambda: gui.driver.call("box", title)[0] != handle, timeout=10, what="the box to close")
        if title == last:
            return seen


def apply(gui, restart=IDNO):
    """Presses 应用 and answers its boxes; gives the warnings' texts."""
    gui.click("IDC_SET_APPLY")
    boxes = take_boxes(gui, {WARNING: IDOK, PRODUCT: restart})
    assert boxes[-1] == (PRODUCT, RESTART_QUESTION)
    return [text for title, text in boxes[:-1]]


@pytest.fixture(scope="module")
def settings_gui(desktop):
    gui = start_gui(desktop, desktop.base / "settings", prepare=prepare(STARTING_INI))
    try:
        yield gui.wait_started()
    finally:
        gui.stop()


def page_values(gui):
    values = {control: gui.text(control) for control in EDIT_BOXES}
    values.update({control: gui.send(control, BM_GETCHECK) == 1 for control in CHECK_BOXES})
    return values


def test_page_shows_the_file_and_apply_writes_the_thirteen_values(settings_gui):
    gui = settings_gui
    assert page_values(gui) == {
        "IDC_SET_PORT": "8", "IDC_SET_WORKER_THREADS": "12", "IDC_SET_CONCURRENTS": "0",
        "IDC_SET_KATO": "60000", "IDC_SET_GZIP_LEVEL": "3", "IDC_SET_GATEWAY_TIMEOUT": "30000",
        "IDC_SET_STREAM_BUFFER": "40960", "IDC_SET_SERVER_ADMIN": "管理员@localhost", "IDC_SET_MAX_CONN": "1024",
        "IDC_SET_WRITE_ACCESS_LOG": False, "IDC_SET_ENABLE_GZIP": True, "IDC_SET_DEVELOPMENT": False,
        "IDC_SET_DIRECTORY_LISTING": True,
    }
    # Values at their limits stay; an edit box's text is written as it is.
    new_texts = {
        "IDC_SET_PORT": "65534", "IDC_SET_WORKER_THREADS": "16threads", "IDC_SET_CONCURRENTS": "30000",
        "IDC_SET_KATO": "0", "IDC_SET_GZIP_LEVEL": "9", "IDC_SET_GATEWAY_TIMEOUT": "45000",
        "IDC_SET_STREAM_BUFFER": "81920", "IDC_SET_SERVER_ADMIN": "运维@localhost", "IDC_SET_MAX_CONN": " 2048",
    }
    for control, text in new_texts.items():
        gui.set_text(control, text)
    for control in CHECK_BOXES:
        gui.click(control)
    wait_for(lambda: gui.send("IDC_SET_DIRECTORY_LISTING", BM_GETCHECK) == 0, what="the ticks to change")
    assert apply(gui) == []

    ini = read_ini(gui.dir / "Config" / "Varne.ini")
    written = {key: ini[section][key] for section, key in [*EDIT_BOXES.values(), *CHECK_BOXES.values()]}
    assert written == {
        "Port": "65534", "WorkerThreads": "16threads", "Connections": "30000", "KeepAlive": "0",
        "GZIPCompressLevel": "9", "GatewayTimeout": "45000", "Buffer": "81920", "ServerAdmin": "运维@localhost",
        "MaxConn": "2048", "WriteAccessLog": "True", "EnableGZIP": "False", "Debug": "True",
        "DirectoryListing": "False",
    }
    # Keys the page does not own are left as they were.
    assert ini["Performance"]["FileMapping"] == "32"
    assert ini["Settings"]["LoadedPlugins"] == "vCGI.dll"
    assert ini["Handler"] == {"cgi": "vCGI.dll"}
    assert sum(len(keys) for keys in ini.values()) == 13 + 3


# (edit box, text, warning, the text that replaces it and is written)
RANGE_CASES = [
    ("IDC_SET_CONCURRENTS", "30001", "并发连接数不应该超过 30000。", "30000"),
    ("IDC_SET_STREAM_BUFFER", "81921", "流缓冲不应该超过 81920。", "40960"),
    ("IDC_SET_MAX_CONN", "99999", "最大连接数不应该超过 30000。", "30000"),
    ("IDC_SET_KATO", "999", "启用超时时间则设置不可小于 1000 毫秒，若超时时间为 0 则关闭超时功能。", "5000"),
    ("IDC_SET_KATO", "-1", "启用超时时间则设置不可小于 1000 毫秒，若超时时间为 0 则关闭超时功能。", "5000"),
    ("IDC_SET_PORT", "65535", "端口数应该在 1-65534 之间。", "65534"),
    ("IDC_SET_PORT", "0", "端口数应该在 1-65534 之间。", "1"),
    ("IDC_SET_PORT", "", "端口数应该在 1-65534 之间。", "1"),
    ("IDC_SET_PORT", "http", "端口数应该在 1-65534 之间。", "1"),
    ("IDC_SET_WORKER_THREADS", "501", "工作线程数应该在 1-500 之间。", "500"),
    ("IDC_SET_WORKER_THREADS", "0", "工作线程数应该在 1-500 之间。", "1"),
    ("IDC_SET_WORKER_THREADS", "many", "工作线程数应该在 1-500 之间。", "1"),
]


def test_each_limit_replaces_a_bad_value_with_its_box(settings_gui):
    gui = settings_gui
    ini_path = gui.dir / "Config" / "Varne.ini"
    for control, text, warning, replacement in RANGE_CASES:
        gui.set_text(control, text)
        assert apply(gui) == [warning], (control, text)
        assert gui.text(control) == replacement
        section, key = EDIT_BOXES[control]
        assert read_ini(ini_path)[section][key] == replacement, (control, text)
    # Two warnings of one apply come in the checks' order.
    gui.set_text("IDC_SET_PORT", "70000")
    gui.set_text("IDC_SET_CONCURRENTS", "40000")
    assert apply(gui) == ["并发连接数不应该超过 30000。", "端口数应该在 1-65534 之间。"]


def test_unwritable_settings_file_gives_the_error_box_and_no_success(settings_gui):
    gui = settings_gui
    ini_path = gui.dir / "Config" / "Varne.ini"
    before = ini_path.read_bytes()
    # A folder in the file's place cannot be written, even by a test that
    # runs as root (a read-only file can).
    ini_path.unlink()
    ini_path.mkdir()
    try:
        gui.set_text("IDC_SET_PORT", "8080")
        gui.click("IDC_SET_APPLY")
        text = gui.wait_box(OS_ERROR)
        assert text.rstrip().endswith(r"\Config\Varne.ini") and text.count("\n") >= 1
        gui.answer(OS_ERROR)
        # Nothing follows the error box: no restart question.
        assert gui.text("IDC_SET_PORT") == "8080"
        assert gui.box(PRODUCT) is None
    finally:
        ini_path.rmdir()
        ini_path.write_bytes(before)


def test_restart_of_a_missing_service_reports_both_waits(settings_gui):
    gui = settings_gui
    gui.click("IDC_SET_APPLY")
    assert take_boxes(gui, {PRODUCT: IDYES}) == [(PRODUCT, RESTART_QUESTION)]
    # The page's module has no service: each wait gives up after its 30 passes.
    assert gui.wait_box("停止失败", timeout=90) == (
        "Varne个人网站服务器 监测到服务未能在规定时间内停止。\r\n建议你手动查看服务状态。")
    gui.answer("停止失败")
    assert gui.wait_box("启动失败", timeout=90) == (
        "Varne个人网站服务器 监测到服务未能在规定时间内正常运行。\r\n建议你手动查看服务状态，或检查配置是否正确。")
    gui.answer("启动失败")
    assert gui.wait_box(PRODUCT) == "最新设置已经生效。"
    gui.answer(PRODUCT)


def fetch(port):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/", timeout=5) as reply:
            return reply.status
    except OSError:
        return None


def test_yes_restarts_the_service_and_the_new_port_answers(own_desktop):
    first, second = free_port(), free_port()
    gui = start_gui(own_desktop, own_desktop.base / "Varne",
                    prepare=lambda directory: set_ini_values(directory / "Config" / "Varne.ini", "Listen",
                                                             {"Port": first}))
    try:
        gui.wait_started()
        gui.click("IDC_SVC_INSTALL")
        gui.wait_box(PRODUCT, timeout=60)
        gui.answer(PRODUCT)
        wait_for(lambda: gui.text("IDC_SVC_STATE") == "已经停止", timeout=60, what="the installed service")
        gui.click("IDC_SVC_START")
        wait_for(lambda: gui.text("IDC_SVC_STATE") == "正在运行", timeout=60, what="the running service")
        assert wait_for(lambda: fetch(first), timeout=60, what="the first port") == 200

        gui.select_page(1)
        gui.set_text("IDC_SET_PORT", str(second))
        gui.set_text("IDC_SET_WORKER_THREADS", "4")
        gui.click("IDC_SET_APPLY")
        assert take_boxes(gui, {PRODUCT: IDYES}) == [(PRODUCT, RESTART_QUESTION)]
        # The stop and start waits end in the closing box.
        assert gui.wait_box(PRODUCT, timeout=120) == "最新设置已经生效。"
        gui.answer(PRODUCT)
        assert gui.text("IDC_SVC_STATE") == "正在运行"
        assert wait_for(lambda: fetch(second), timeout=60, what="the new port") == 200
        assert fetch(first) is None
    finally:
        gui.click("IDC_SVC_STOP")
        wait_for(lambda: gui.text("IDC_SVC_STATE") == "已经停止", timeout=60, what="the stopped service")
        gui.stop()
