"""Start-ups that do not end in the normal window: without administrator
rights (restricted mode, through the test switch, since Wine reports every
process as elevated) and without the settings file. One display and prefix
for the module, one program start per test."""
import re

from gui_harness import (EMULATION_KEY, IDOK, IDYES, PRODUCT, emulation_value, start_gui, wait_for,  # noqa: F401
                         desktop)

SERVICE_BUTTONS = ["IDC_SVC_START", "IDC_SVC_STOP", "IDC_SVC_INSTALL", "IDC_SVC_UNINSTALL", "IDC_SVC_REFRESH"]
MEMORY_TEXT = re.compile(r"系统内存：\d+\.\d\d MB/\d+ MB，使用率：\d+%")


def test_refused_elevation_runs_in_restricted_mode(desktop):
    gui = start_gui(desktop, desktop.base / "restricted", extra_env={"VARNE_GUI_TEST_NOT_ELEVATED": "1"})
    try:
        text = gui.wait_box(PRODUCT + " - Error", timeout=60)
        assert text == ("用户账户控制权限申请失败，请在 UAC 对话框中允许本程序。\r\n"
                        "现在将在受限模式下运行，你只能编辑服务器设置和修改虚拟主机配置。")
        gui.answer(PRODUCT + " - Error", IDOK)
        gui.wait_started()
        assert gui.text("IDC_TITLE_LABEL") == PRODUCT + " Ver.0.3.1"
        assert gui.text("IDC_SVC_STATE") == "没有权限"
        assert [gui.enabled(button) for button in SERVICE_BUTTONS] == [False] * 5
        first_memory_text = gui.status(0)
        # The state timers are off for good; the memory text still changes.
        wait_for(lambda: gui.status(0) != first_memory_text, timeout=20, what="a new memory text")
        assert MEMORY_TEXT.fullmatch(gui.status(0))
        assert gui.status(1) == "没有权限"
        assert gui.text("IDC_SVC_STATE") == "没有权限"
        assert [gui.enabled(button) for button in SERVICE_BUTTONS] == [False] * 5
    finally:
        gui.stop()


def test_restricted_mode_saves_the_settings_and_restarts_nothing(desktop):
    gui = start_gui(desktop, desktop.base / "restricted-settings", extra_env={"VARNE_GUI_TEST_NOT_ELEVATED": "1"})
    try:
        gui.wait_box(PRODUCT + " - Error", timeout=60)
        gui.answer(PRODUCT + " - Error", IDOK)
        gui.wait_started()
        gui.set_text("IDC_SET_PORT", "8088")
        gui.click("IDC_SET_APPLY")
        assert gui.wait_box(PRODUCT).startswith("成功应用了最新设置。")
        gui.answer(PRODUCT, IDYES)
        assert gui.wait_box("权限警告") == (
            "Varne个人网站服务器 所需要的权限不足，因此只能保存设置。\r\n"
            "请手动重新启动服务，或给予 Varne个人网站服务器 足够权限。")
        gui.answer("权限警告")
        assert re.search(rb"(?m)^Port=8088\r$", (gui.dir / "Config" / "Varne.ini").read_bytes())
        assert gui.box(PRODUCT) is None and gui.text("IDC_SVC_STATE") == "没有权限"
    finally:
        gui.stop()


def test_missing_settings_file_ends_the_program(desktop):
    gui = start_gui(desktop, desktop.base / "no-settings",
                    prepare=lambda directory: (directory / "Config" / "Varne.ini").unlink())
    try:
        # The box shows the system's message for the failed check of the file.
        text = gui.wait_box(PRODUCT + " - OS Error : ", timeout=60)
        assert text.strip(), "the system's message"
        gui.answer(PRODUCT + " - OS Error : ", IDOK)
        assert gui.process.wait(timeout=30) == 0
        assert not gui.exists()
        # No tray icon stays behind.
        assert not any(title == PRODUCT for _, title, _ in gui.windows())
    finally:
        gui.stop()


def test_browser_emulation_value_is_removed_only_when_the_program_made_it(desktop):
    assert emulation_value(desktop) is None
    gui = start_gui(desktop, desktop.base / "emulation").wait_started()
    assert emulation_value(desktop) == 11000
    gui.stop()
    assert emulation_value(desktop) is None

    # A value that was there before the program ran stays, unchanged.
    desktop.run(["reg", "add", EMULATION_KEY, "/v", "VarneGUI.exe", "/t", "REG_DWORD", "/d", "8000", "/f"])
    gui = start_gui(desktop, desktop.base / "emulation").wait_started()
    gui.stop()
    assert emulation_value(desktop) == 8000
    desktop.run(["reg", "delete", EMULATION_KEY, "/v", "VarneGUI.exe", "/f"])


def test_install_without_the_server_shows_the_error(desktop):
    """A server program that cannot be started is reported, not announced as sent."""
    gui = start_gui(desktop, desktop.base / "no-server", prepare=lambda directory: (directory / "varne.exe").unlink())
    try:
        gui.wait_started()
        wait_for(lambda: gui.enabled("IDC_SVC_INSTALL"), what="安装 enabled")
        gui.click("IDC_SVC_INSTALL")
        assert gui.wait_box(PRODUCT + " - OS Error : ").strip()
        assert gui.box(PRODUCT) is None
        gui.answer(PRODUCT + " - OS Error : ")
        wait_for(lambda: gui.text("IDC_SVC_STATE") == "找不到服务", what="the state refreshed")
        assert gui.enabled("IDC_SVC_INSTALL")
    finally:
        gui.stop()
