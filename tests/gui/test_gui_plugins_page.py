"""The 插件 page on one program start, in the order a user works it: the
rows that the plug-in DLLs describe themselves with (the server's three and
a test DLL that exports only the description), listed DLLs that are missing
or fault while they describe themselves,
adding (a copy into Plugins\\, and no copy when the chosen file is the target
spelt in another case), disabling, the information window; then the real
worker loads exactly the plug-ins that the page left enabled."""
import shutil

import pytest

from gui_harness import (BUILD, IDOK, IDYES, PRODUCT, ServerWorker, dialog, running_gui, set_ini_values, wait_for,
                         win_path, desktop)  # noqa: F401 (fixture)

FCGI = ["FastCGI", "1.1.6", "Dunmere", "为 Varne HTTP Server 提供 FastCGI 支持的插件。"]
CGI = ["CGI", "1.1", "Dunmere", "通用网关接口(CGI)的实现，用于支持老式CGI程序。"]
FPM = ["FastCGI 进程管理器", "1.0", "Dunmere",
       "本插件用于管理 FastCGI 进程以便 Web Server 连接。要使用 FastCGI，请选用 FastCGI 插件。"]
DESC_ONLY = ["DescOnly", "0", "Varne tests", "Breaks the plug-in contract."]
TEST_DLL = BUILD / "tests" / "plugins" / "desc_only_plugin.dll"
FAULTING_DLLS = [BUILD / "tests" / "plugins" / "desc_fault_plugin.dll",
                 BUILD / "tests" / "plugins" / "desc_bad_name_plugin.dll"]
# The file name box of the system's open-file dialog (cmb13).
FILE_NAME_BOX = 0x47C
CHOOSER_TITLE = "选择插件文件..."
EM_GETSEL = 0x00B0  # the selection's start and end, packed in one number


@pytest.fixture(scope="module")
def gui(desktop):
    def prepare(directory):
        (directory / "extra").mkdir()
        shutil.copy(TEST_DLL, directory / "extra" / "desc_only_plugin.dll")
        for broken in FAULTING_DLLS:
            shutil.copy(broken, directory / "Plugins" / broken.name)
        listed = ["Varne_FCGI.dll", "vCGI.dll", "Missing.dll", *(dll.name for dll in FAULTING_DLLS), "vCGI.dll"]
        set_ini_values(directory / "Config" / "Varne.ini", "Settings", {"LoadedPlugins": ",".join(listed)})
    with running_gui(desktop, desktop.base / "Varne", prepare) as program:
        yield program


def loaded_plugins(gui):
    for line in (gui.dir / "Config" / "Varne.ini").read_bytes().decode("gbk").split("\r\n"):
        if line.startswith("LoadedPlugins="):
            return line.split("=", 1)[1]
    return None


def rows(gui):
    return gui.list_rows("IDC_PLUGINS_LIST", 4)


def wait_rows(gui, expected):
    return wait_for(lambda: rows(gui) == expected, what=f"the rows {expected}")



def choose_file(gui, path):
    """Types the path into the open-file dialog and confirms it."""
    wait_for(lambda: gui.shown(dialog(CHOOSER_TITLE)), what="the open-file dialog")
    gui.set_text(FILE_NAME_BOX, path, window=dialog(CHOOSER_TITLE))
    gui.answer(CHOOSER_TITLE, IDOK)


def test_rows_and_dlls_that_cannot_describe_themselves(gui):
    # A missing DLL, one whose description faults and one that gives a name
    # pointing nowhere: a box each, and the program goes on.
    for file_name, text in [("Missing.dll", "无法加载插件："), ("desc_fault_plugin.dll", "无法获取插件信息："),
                            ("desc_bad_name_plugin.dll", "无法获取插件信息：")]:
        assert gui.take_box("Error") == text + win_path(gui.dir / "Plugins" / file_name)
    # A DLL listed twice gives two rows.
    wait_rows(gui, [FCGI, CGI, CGI])


def test_add_copies_the_dll_and_appends_its_name(gui):
    set_ini_values(gui.dir / "Config" / "Varne.ini", "Settings", {"LoadedPlugins": "Varne_FCGI.dll,vCGI.dll,vCGI.dll"})
    gui.click("IDC_PLUGINS_ADD")
    choose_file(gui, win_path(gui.dir / "extra" / "desc_only_plugin.dll"))
    assert gui.take_box("添加插件") == "添加插件成功。\r\n重新启动服务即可生效。"
    assert (gui.dir / "Plugins" / "desc_only_plugin.dll").read_bytes() == TEST_DLL.read_bytes()
    assert loaded_plugins(gui) == "Varne_FCGI.dll,vCGI.dll,vCGI.dll,desc_only_plugin.dll"
    wait_rows(gui, [FCGI, CGI, CGI, DESC_ONLY])

    # The plug-in folder's own DLL, spelt in capitals: nothing is copied onto itself.
    original = (gui.dir / "Plugins" / "Varne_FPM.dll").read_bytes()
    gui.click("IDC_PLUGINS_ADD")
    choose_file(gui, win_path(gui.dir / "PLUGINS" / "VARNE_FPM.DLL"))
    assert gui.take_box("添加插件") == "添加插件成功。\r\n重新启动服务即可生效。"
    assert (gui.dir / "Plugins" / "Varne_FPM.dll").read_bytes() == original
    assert loaded_plugins(gui) == "Varne_FCGI.dll,vCGI.dll,vCGI.dll,desc_only_plugin.dll,VARNE_FPM.DLL"
    wait_rows(gui, [FCGI, CGI, CGI, DESC_ONLY, FPM])


def test_disable_removes_the_first_occurrence_and_keeps_the_file(gui):
    gui.list_select("IDC_PLUGINS_LIST", -1)
    gui.click("IDC_PLUGINS_DISABLE")
    assert gui.take_box("插件管理") == "请选择一个插件再进行操作。"

    for row, name, left in [(1, "CGI", "Varne_FCGI.dll,vCGI.dll,desc_only_plugin.dll,VARNE_FPM.DLL"),
                            (3, FPM[0], "Varne_FCGI.dll,vCGI.dll,desc_only_plugin.dll")]:
        gui.list_select("IDC_PLUGINS_LIST", row)
        gui.click("IDC_PLUGINS_DISABLE")
        assert gui.take_box("插件管理", IDYES) == f"你确定要禁用插件：{name} 吗？\r\n注意：插件本身不会被删除。"
        assert gui.take_box("插件管理") == "插件已经禁用。要使这些操作立即生效，你需要重新启动服务。"
        assert loaded_plugins(gui) == left
    wait_rows(gui, [FCGI, CGI, DESC_ONLY])
    assert (gui.dir / "Plugins" / "vCGI.dll").exists() and (gui.dir / "Plugins" / "Varne_FPM.dll").exists()


def test_information_window_shows_the_four_texts(gui):
    gui.list_double_click("IDC_PLUGINS_LIST", 0)
    info = dialog("插件信息")
    wait_for(lambda: gui.shown(info), what="the information window")
    texts = [gui.text(control, window=info) for control in
             ("IDC_PLUGINFO_NAME", "IDC_PLUGINFO_VERSION", "IDC_PLUGINFO_AUTHOR", "IDC_PLUGINFO_DESCRIPTION")]
    assert texts == [FCGI[0], "版本: " + FCGI[1], "作者: " + FCGI[2], FCGI[3]]
    # The window opens with nothing of the description selected.
    assert gui.send("IDC_PLUGINFO_DESCRIPTION", EM_GETSEL, window=info) == 0
    gui.screenshot("plugin-info.png", window=info)
    gui.click("IDC_PLUGINFO_OK", window=info)
    wait_for(lambda: not gui.exists(info), what="the information window to close")


def test_worker_loads_the_enabled_plugins(gui):
    worker = ServerWorker(gui.desktop, gui.dir)
    console = worker.stop()
    plugin_lines = [line for line in worker.error_log() if line.startswith("[Plugin]")]
    assert plugin_lines == ["[Plugin] Error while loading Plugin: desc_only_plugin.dll, Cannot locate InitPlugin()."]
    assert "Varne FastCGI Plugin v1.1.6" in console
    assert "Process Manager" not in console


def test_empty_list_row(gui):
    set_ini_values(gui.dir / "Config" / "Varne.ini", "Settings", {"LoadedPlugins": ""})
    gui.command("IDM_PLUGINS_REFRESH")
    wait_rows(gui, [["无任何插件", "0.3.1", "Dunmere", PRODUCT]])
    gui.list_select("IDC_PLUGINS_LIST", 0)
    gui.click("IDC_PLUGINS_DISABLE")
    assert gui.take_box("插件管理") == "当前没有任何启用的插件。"
