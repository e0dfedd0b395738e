"""The 处理映射 page on one program start: handler mappings added without a
Handler section, edited, deleted and refused, a write that the file system
refuses reported as such, the notes of both editors shown whole, and MIME
types added, edited and deleted, MIME files that the server cannot read never replaced without
the question; then the real worker answers a mapped extension through the
CGI plug-in and sends the content types that the page wrote."""
import subprocess

import pytest

from gui_harness import (IDNO, IDYES, PRODUCT, ROOT, TOOLS, Image, ServerWorker, dialog, running_gui, set_ini_values,
                         wait_for, win_path, desktop)  # noqa: F401 (fixture)

CB_SETCURSEL = 0x014E
MAPPING_ADDED = "添加模块映射成功。\r\n重新启动服务即可生效。"
BAD_EXTENSION = ("扩展名无效：{}\r\n扩展名不带点，只能由字母、数字和文件名允许的符号组成，不能含有空格、逗号或等号，"
                 "也不能以分号或方括号开头。")
EDITOR_FONT = ("宋体", 9)  # the font of the editors' templates
DEFAULT_MIME = (ROOT / "server" / "default-site" / "Config" / "MimeTypes.ini").read_bytes()


def without_handler_section(path):
    text = path.read_bytes().decode("gbk")
    path.write_bytes(text[:text.index("[Handler]")].encode("gbk"))


@pytest.fixture(scope="module")
def gui(desktop):
    def prepare(directory):
        settings = directory / "Config" / "Varne.ini"
        without_handler_section(settings)
        set_ini_values(settings, "Settings", {"LoadedPlugins": "Varne_FCGI.dll,vCGI.dll"})
        site = directory / "site"
        site.mkdir()
        for name, body in {"x.php": b"not served", "a.vtx": b"vtx", "b.css": b"css"}.items():
            (site / name).write_bytes(body)
        (directory / "Hosts" / "cgi.ini").write_bytes("\r\n".join([
            "[VirtualHost]", "host=cgi.test", f"doc_root={win_path(site)}\\", "default_pages=index.html",
            "run_level=exec", "", "[CGI]", f"app={win_path(TOOLS / 'cgiprog.exe')}", ""]).encode("gbk"))
    with running_gui(desktop, desktop.base / "Varne", prepare) as program:
        yield program


def settings_text(gui):
    return (gui.dir / "Config" / "Varne.ini").read_bytes().decode("gbk")


def handler_section(gui):
    text = settings_text(gui)
    if "[Handler]" not in text:
        return None
    lines = text[text.index("[Handler]"):].split("\r\n")[1:]
    return [line for line in lines if line and not line.startswith("[")]


def mime_file(gui):
    return gui.dir / "Config" / "MimeTypes.ini"



def open_editor(gui, button, caption):
    gui.click(button)
    editor = dialog(caption)
    wait_for(lambda: gui.shown(editor), what=f"the editor {caption}")
    return editor


def open_row_editor(gui, control, row, caption):
    gui.list_double_click(control, row)
    editor = dialog(caption)
    wait_for(lambda: gui.shown(editor), what=f"the editor {caption}")
    return editor


def wait_closed(gui, window):
    wait_for(lambda: not gui.exists(window), what=f"{window} to close")


def wait_rows(gui, control, expected):
    wait_for(lambda: gui.list_rows(control, 2) == expected, what=f"the rows {expected}")


def row_of(gui, control, extension):
    return [row[0] for row in gui.list_rows(control, 2)].index(extension)


def test_add_a_mapping_without_handler_section(gui):
    assert handler_section(gui) is None
    assert gui.list_count("IDC_MAP_LIST") == 0
    editor = open_editor(gui, "IDC_MAP_ADD", "新建模块映射")
    assert gui.combo_items("IDC_MAPED_PLUGIN", window=editor) == (0, ["FastCGI", "CGI"])
    gui.set_text("IDC_MAPED_EXTENSION", "php", window=editor)
    gui.click("IDC_MAPED_SAVE", window=editor)
    assert gui.take_box("添加模块映射") == MAPPING_ADDED
    wait_closed(gui, editor)
    assert handler_section(gui) == ["php=FastCGI", "reg_ext=php"]
    wait_rows(gui, "IDC_MAP_LIST", [["php", "FastCGI"]])


def test_refused_extensions_leave_the_file(gui):
    before = settings_text(gui)
    editor = open_editor(gui, "IDC_MAP_ADD", "新建模块映射")
    cases = [(text, BAD_EXTENSION.format(text)) for text in
             ["a=b", ",", "php,cgi", ";php", "[php", " php", "php ", "p p", ".php", "a\\b", "a?b", "p\u3000"]]
    cases += [("PHP", "检测到重复项目：PHP"), ("", "请输入扩展名。")]
    for text, box in cases:
        gui.set_text("IDC_MAPED_EXTENSION", text, window=editor)
        gui.click("IDC_MAPED_SAVE", window=editor)
        assert gui.take_box("添加模块映射") == box
        assert gui.exists(editor)
    gui.click("IDC_MAPED_CANCEL", window=editor)
    wait_closed(gui, editor)
    assert settings_text(gui) == before


def test_edit_a_mapping(gui):
    editor = open_row_editor(gui, "IDC_MAP_LIST", 0, "编辑模块映射")
    assert gui.text("IDC_MAPED_EXTENSION", window=editor) == "php"
    assert not gui.enabled("IDC_MAPED_EXTENSION", window=editor)
    assert gui.combo_items("IDC_MAPED_PLUGIN", window=editor) == (0, ["FastCGI", "CGI"])
    gui.send("IDC_MAPED_PLUGIN", CB_SETCURSEL, 1, window=editor)
    gui.click("IDC_MAPED_SAVE", window=editor)
    assert gui.take_box("添加模块映射") == MAPPING_ADDED
    wait_closed(gui, editor)
    assert handler_section(gui) == ["php=CGI", "reg_ext=php"]

    # A mapping to a plug-in that is not loaded keeps its plug-in.
    set_ini_values(gui.dir / "Config" / "Varne.ini", "Handler", {"reg_ext": "php,old", "old": "Retired"})
    gui.command("IDM_MAPPINGS_REFRESH")
    wait_rows(gui, "IDC_MAP_LIST", [["php", "CGI"], ["old", "Retired"]])
    editor = open_row_editor(gui, "IDC_MAP_LIST", 1, "编辑模块映射")
    assert gui.combo_items("IDC_MAPED_PLUGIN", window=editor) == (2, ["FastCGI", "CGI", "Retired"])
    gui.click("IDC_MAPED_SAVE", window=editor)
    assert gui.take_box("添加模块映射") == MAPPING_ADDED
    assert "old=Retired" in handler_section(gui)


def test_long_extension_list_warns_and_delete(gui):
    long_extension = "x" * 130
    editor = open_editor(gui, "IDC_MAP_ADD", "新建模块映射")
    gui.set_text("IDC_MAPED_EXTENSION", long_extension, window=editor)
    gui.click("IDC_MAPED_SAVE", window=editor)
    assert gui.take_box("添加模块映射") == "reg_ext 的值已有 138 个字符，服务器只读取前 127 个字符，超出部分列出的项目不会生效。"
    assert gui.take_box("添加模块映射") == MAPPING_ADDED
    wait_rows(gui, "IDC_MAP_LIST", [["php", "CGI"], ["old", "Retired"], [long_extension, "FastCGI"]])

    gui.list_select("IDC_MAP_LIST", -1)
    gui.click("IDC_MAP_DELETE")
    assert gui.take_box("模块映射管理") == "请选择一个模块映射再进行操作。"
    for extension, plugin in [(long_extension, "FastCGI"), ("old", "Retired")]:
        gui.list_select("IDC_MAP_LIST", row_of(gui, "IDC_MAP_LIST", extension))
        gui.click("IDC_MAP_DELETE")
        assert gui.take_box("模块映射管理", IDYES) == f"你确定要删除映射：{extension} <-> {plugin} 吗？"
        assert gui.take_box("模块映射管理") == "已经删除该映射。要使这些操作立即生效，你需要重新启动服务。"
    assert handler_section(gui) == ["php=CGI", "reg_ext=php"]
    wait_rows(gui, "IDC_MAP_LIST", [["php", "CGI"]])


def test_failed_write_shows_the_os_error_and_no_success(gui):
    settings = gui.dir / "Config" / "Varne.ini"
    before = settings.read_bytes()
    if subprocess.run(["chattr", "+i", str(settings)], capture_output=True).returncode != 0:
        pytest.skip("the settings file cannot be made unwritable here")
    try:
        editor = open_editor(gui, "IDC_MAP_ADD", "新建模块映射")
        gui.set_text("IDC_MAPED_EXTENSION", "cgi", window=editor)
        gui.click("IDC_MAPED_SAVE", window=editor)
        # The system's message, then the file.
        assert gui.take_box(PRODUCT + " - OS Error : ").endswith("\r\n" + win_path(settings))
    finally:
        subprocess.run(["chattr", "-i", str(settings)], check=True)
    gui.click("IDC_MAPED_CANCEL", window=editor)
    wait_closed(gui, editor)
    assert gui.box("添加模块映射") is None
    assert settings.read_bytes() == before


def rows_with_text(image):
    return {y for y in range(image.height) if any(sum(image.pixel(x, y)) < 600 for x in range(image.width))}


@pytest.mark.parametrize("button, caption, note, cancel, screenshot", [
    ("IDC_MAP_ADD", "新建模块映射", "IDC_MAPED_NOTE", "IDC_MAPED_CANCEL", "mapping-editor.png"),
    ("IDC_MIME_ADD", "新建MIME 映射", "IDC_MIMEED_NOTE", "IDC_MIMEED_CANCEL", "mime-editor.png")])
def test_editor_note_shows_its_whole_text(gui, button, caption, note, cancel, screenshot):
    editor = open_editor(gui, button, caption)
    try:
        left, top, right, bottom = gui.rect(note, window=editor)
        _, needed, line = gui.text_size(note, *EDITOR_FONT, window=editor)
        assert needed <= bottom - top
        # On the screen: text in each line that the text wraps to, none under them.
        def whole_text_shown():
            rows = rows_with_text(Image(*gui.desktop.screenshot(crop=(left, top, right, bottom))))
            return rows and max(rows) < needed and all(rows & set(range(k * line, (k + 1) * line))
                                                       for k in range(needed // line))
        wait_for(whole_text_shown, what=f"{needed // line} lines of text")
        gui.screenshot(screenshot, window=editor)
    finally:
        gui.click(cancel, window=editor)
        wait_closed(gui, editor)


def add_mime(gui, extension, mime_type):
    editor = open_editor(gui, "IDC_MIME_ADD", "新建MIME 映射")
    gui.set_text("IDC_MIMEED_EXTENSION", extension, window=editor)
    gui.set_text("IDC_MIMEED_TYPE", mime_type, window=editor)
    gui.click("IDC_MIMEED_SAVE", window=editor)
    return editor


UNREADABLE = [
    (b"\xef\xbb\xbf" + DEFAULT_MIME, "文件以 UTF-8 签名 (BOM) 开头。"),
    (DEFAULT_MIME.replace(b"\r\n", b"\n"), "文件的行以 LF 结尾，而不是 CR LF。"),
    (DEFAULT_MIME.replace(b"[MimeTypes]", b"[mimetypes]"), "文件的第一行不是 [MimeTypes]。"),
]


@pytest.mark.parametrize("content, reason", UNREADABLE, ids=["bom", "lf", "case"])
def test_unreadable_mime_file_is_replaced_only_after_the_question(gui, content, reason):
    mime_file(gui).write_bytes(content)
    gui.command("IDM_MIME_REFRESH")
    assert gui.take_box("Error") == f"无法加载MIME配置文件：{win_path(mime_file(gui))}"
    assert gui.list_count("IDC_MIME_LIST") == 0
    question = (f"MIME 配置文件无法读取：{reason}\r\n保存将用新的内容替换整个文件，文件中原有的内容将全部丢失。\r\n"
                "确定要替换该文件吗？")
    editor = add_mime(gui, "png", "image/png")
    assert gui.take_box("MIME映射", IDNO) == question
    assert mime_file(gui).read_bytes() == content
    gui.click("IDC_MIMEED_SAVE", window=editor)
    assert gui.take_box("MIME映射", IDYES) == question
    assert gui.take_box("MIME映射") == "MIME映射添加成功。\r\n重新启动服务即可生效。"
    wait_closed(gui, editor)
    assert mime_file(gui).read_bytes() == b"[MimeTypes]\r\npng=image/png"


def test_missing_mime_file_is_created_without_a_box(gui):
    mime_file(gui).unlink()
    gui.command("IDM_MIME_REFRESH")
    wait_for(lambda: gui.list_count("IDC_MIME_LIST") == 0, what="an empty list")
    editor = add_mime(gui, "png", "image/png")
    assert gui.take_box("MIME映射") == "MIME映射添加成功。\r\n重新启动服务即可生效。"
    wait_closed(gui, editor)
    assert mime_file(gui).read_bytes() == b"[MimeTypes]\r\npng=image/png"


def test_mime_add_edit_delete(gui):
    mime_file(gui).write_bytes(DEFAULT_MIME)
    gui.command("IDM_MIME_REFRESH")
    wait_for(lambda: gui.list_count("IDC_MIME_LIST") > 10, what="the default MIME types")
    editor = add_mime(gui, "vtx", "text/x-varne")
    assert gui.take_box("MIME映射") == "MIME映射修改成功。\r\n重新启动服务即可生效。"
    wait_closed(gui, editor)
    assert mime_file(gui).read_bytes() == DEFAULT_MIME + b"vtx=text/x-varne\r\n"

    for extension, mime_type, box in [("a=b", "text/plain", BAD_EXTENSION.format("a=b")),
                                      ("vty", "text/a=b", "MIME 类型不能含有等号：text/a=b"),
                                      ("vty", "", "内容不可以为空。")]:
        editor = add_mime(gui, extension, mime_type)
        assert gui.take_box("MIME映射") == box
        gui.click("IDC_MIMEED_CANCEL", window=editor)
        wait_closed(gui, editor)

    editor = open_row_editor(gui, "IDC_MIME_LIST", row_of(gui, "IDC_MIME_LIST", "vtx"), "编辑MIME 映射")
    assert gui.text("IDC_MIMEED_TYPE", window=editor) == "text/x-varne"
    assert not gui.enabled("IDC_MIMEED_EXTENSION", window=editor)
    gui.set_text("IDC_MIMEED_TYPE", "text/x-varne-edited", window=editor)
    gui.click("IDC_MIMEED_SAVE", window=editor)
    assert gui.take_box("MIME映射") == "MIME映射修改成功。\r\n重新启动服务即可生效。"
    wait_closed(gui, editor)

    gui.list_select("IDC_MIME_LIST", row_of(gui, "IDC_MIME_LIST", "css"))
    gui.click("IDC_MIME_DELETE")
    assert gui.take_box("MIME管理", IDYES) == "你确定要删除MIME映射：css <-> text/css 吗？"
    assert gui.take_box("MIME管理") == "已经删除该映射。要使这些操作立即生效，你需要重新启动服务。"
    lines = mime_file(gui).read_bytes().split(b"\r\n")
    assert b"vtx=text/x-varne-edited" in lines and b"css=text/css" not in lines
    wait_for(lambda: "css" not in [row[0] for row in gui.list_rows("IDC_MIME_LIST", 2)], what="the css row gone")


def test_worker_serves_what_the_page_wrote(gui):
    worker = ServerWorker(gui.desktop, gui.dir)
    try:
        status, _, body = worker.get("/x.php", "cgi.test")
        assert (status, body) == (200, b"hello")
        status, headers, body = worker.get("/a.vtx", "cgi.test")
        assert (status, headers["Content-Type"], body) == (200, "text/x-varne-edited", b"vtx")
        status, headers, _ = worker.get("/b.css", "cgi.test")
        assert status == 200 and headers["Content-Type"] != "text/css"
    finally:
        worker.stop()
