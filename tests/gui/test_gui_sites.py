"""The 站点 page, the site editor and the new-site wizard on one program
start: the site files the program loads at start-up, edits, deletes and
creates, and the real worker serving the site that the wizard wrote."""
import pytest

from gui_harness import (BM_GETCHECK, IDNO, IDOK, IDYES, WM_CHAR, WM_CLOSE, WM_RBUTTONDOWN, WM_RBUTTONUP,
                         ServerWorker, start_gui, wait_for, win_path, desktop)  # noqa: F401 (fixture)

IDCANCEL = 2
EDITOR = "VARNE_GUI_A_E_VHOST"
WIZARD = "AFX_VARNE_NEWSITE_WIZARD"
LIST = "IDC_SITES_LIST"
SITES_PAGE = 2
NO_SITE = "无任何虚拟主机"
HOST_USED = "该域名已经在其他配置文件中使用。请再确认一下。"
SITE_EXISTS = "该网站已经存在，请再确认一下。"
BAD_NAME = "网站名称不能包含 \\ / : * ? \" < > | 等字符，不能以“.”开头，也不能是 CON、NUL、COM1 等设备名。"
WIZARD_TITLE = "新建网站向导"
STEP_PARTS = ["IDC_WIZ_STEP_NAME", "IDC_WIZ_STEP_HOST", "IDC_WIZ_STEP_FOLDER", "IDC_WIZ_STEP_PAGES",
              "IDC_WIZ_STEP_PLUGINS"]
STEP_HEADERS = [("键入站点名称", "站点名称方便您区别多个网站。"), ("键入站点域名", "域名/主机头是网站的基本组成要素。"),
                ("选择主目录", "网站主目录是您放置网站文件的目录。"), ("默认页面", "请输入您网站的默认页面。"),
                ("允许插件", "请选择该网站是否允许插件的执行。")]


def site_lines(host=None, doc_root=None, default_pages=None, run_level=None):
    lines = ["[VirtualHost]"]
    for key, value in (("host", host), ("doc_root", doc_root), ("default_pages", default_pages),
                       ("run_level", run_level)):
        if value is not None:
            lines.append(f"{key}={value}")
    return lines


def write_site(directory, file_name, **keys):
    (directory / "Hosts" / file_name).write_bytes(("\r\n".join(site_lines(**keys)) + "\r\n").encode("gbk"))


def read_site(directory, name):
    """The non-empty lines of a site file."""
    return [line for line in (directory / "Hosts" / name).read_bytes().decode("gbk").split("\r\n") if line]


def prepare_sites(directory):
    root = win_path(directory / "WebRoot")
    write_site(directory, "good.ini", host="a.com.cn", doc_root=root, default_pages="index.html", run_level="EXEC")
    write_site(directory, "x.INI", host="b.com", doc_root=root, default_pages="default.htm", run_level="static")
    # A name with a leading dot is a hidden file here; the load takes hidden files.
    write_site(directory, ".hidden.ini", host="h.com", doc_root=root, default_pages="index.html")
    write_site(directory, "nohost.ini", doc_root=root, default_pages="index.html")
    write_site(directory, "noroot.ini", host="r.com", default_pages="index.html")
    write_site(directory, "nopages.ini", host="p.com", doc_root=root)
    write_site(directory, "notes.txt", host="t.com", doc_root=root, default_pages="index.html")


@pytest.fixture(scope="module")
def gui(desktop):
    """The program on a Hosts folder with good and bad site files; the boxes
    of the start-up's load are answered and kept."""
    program = start_gui(desktop, desktop.base / "Sites", prepare=prepare_sites)
    try:
        program.load_boxes = []
        for _ in range(3):
            program.wait_box("Error", timeout=90)
            program.load_boxes.append(answer_box(program, "Error"))
        program.wait_started()
        program.select_page(SITES_PAGE)
        yield program
    finally:
        program.stop()


def rows(gui):
    return gui.list_rows(LIST, 5)


def row_of(gui, name):
    return [row[0] for row in rows(gui)].index(name)


def answer_box(gui, title, button=IDOK):
    """Waits for the box, answers it and gives its text. The box that follows
    may have the same title: the answered one is told by its handle."""
    text = gui.wait_box(title)
    shown = gui.driver.call("box", title)[0]
    gui.driver.call("answer", title, button)
    wait_for(lambda: gui.driver.call("box", title)[0] != shown, timeout=10, what=f"the box {title!r} to close")
    return text


def hosts(gui):
    return sorted(path.name for path in (gui.dir / "Hosts").glob("*.ini"))


def test_load_lists_the_good_files_and_names_the_bad_ones(gui):
    root = win_path(gui.dir / "WebRoot")
    hosts_folder = win_path(gui.dir / "Hosts") + "\\"
    assert sorted(gui.load_boxes) == sorted([
        "无法加载虚拟主机：" + hosts_folder + "nohost.ini",
        "无法加载虚拟主机：" + hosts_folder + "noroot.ini\r\n网站目录 doc_root 配置错误。",
        "无法加载虚拟主机：" + hosts_folder + "nopages.ini\r\n默认页面 default_pages 配置错误。",
    ])
    assert sorted(rows(gui)) == sorted([
        ["good", "a.com.cn", root, "index.html", "是"],
        ["x", "b.com", root, "default.htm", "否"],
        [".hidden", "h.com", root, "index.html", "否"],
    ])
    gui.screenshot("sites-page.png")
    # Every load names them again: the later tests do without them.
    for name in ("nohost.ini", "noroot.ini", "nopages.ini"):
        (gui.dir / "Hosts" / name).unlink()


def test_right_click_pops_up_the_sites_menu(gui):
    # On a row (it becomes the selection): 编辑网站 is enabled, E opens the editor.
    gui.list_right_click(LIST, row_of(gui, "x"))
    wait_for(lambda: any(kind == "#32768" for kind, _, _ in gui.windows()), what="the 虚拟主机 menu")
    gui.post(0, WM_CHAR, ord("e"))
    wait_for(lambda: gui.shown(EDITOR), what="the editor from the menu")
    assert gui.text("IDC_VHOST_NAME", window=EDITOR) == "x"
    gui.click("IDC_VHOST_CANCEL", window=EDITOR)
    wait_for(lambda: not gui.exists(EDITOR), what="the editor closed")

    # Below the rows with nothing selected: 新建网站 is there, N opens the wizard.
    gui.list_select(LIST, -1)
    gui.post(LIST, WM_RBUTTONDOWN, 0, (150 << 16) | 20)
    gui.post(LIST, WM_RBUTTONUP, 0, (150 << 16) | 20)
    wait_for(lambda: any(kind == "#32768" for kind, _, _ in gui.windows()), what="the 虚拟主机 menu")
    gui.post(0, WM_CHAR, ord("n"))
    wait_for(lambda: gui.shown(WIZARD), what="the wizard from the menu")
    gui.click("IDC_WIZ_CANCEL", window=WIZARD)
    answer_box(gui, WIZARD_TITLE, IDYES)
    wait_for(lambda: not gui.exists(WIZARD), what="the wizard closed")


def open_editor(gui, name):
    gui.list_select(LIST, row_of(gui, name))
    gui.list_double_click(LIST, row_of(gui, name))
    wait_for(lambda: gui.shown(EDITOR), what="the editor")


def save_editor(gui, title):
    gui.click("IDC_VHOST_SAVE", window=EDITOR)
    return answer_box(gui, title)


def test_editor_checks_the_host_and_saves_the_site(gui):
    open_editor(gui, "x")
    assert gui.text(window=EDITOR) == "编辑网站..."
    assert [gui.text(box, window=EDITOR) for box in ("IDC_VHOST_NAME", "IDC_VHOST_HOST", "IDC_VHOST_PAGES")] == [
        "x", "b.com", "default.htm"]
    assert gui.send("IDC_VHOST_PLUGINS", BM_GETCHECK, window=EDITOR) == 0
    left, top, right, bottom = gui.rect(window=EDITOR)
    assert (right - left, bottom - top) == (415, 210)
    gui.screenshot("site-editor.png", window=EDITOR)

    # Another site's host in other case and with blanks around it is that host.
    gui.set_text("IDC_VHOST_HOST", " A.COM.CN ", window=EDITOR)
    assert save_editor(gui, WIZARD_TITLE) == HOST_USED
    gui.set_text("IDC_VHOST_NAME", " \u3000", window=EDITOR)
    assert save_editor(gui, "错误") == "请填写完整所有信息！"
    assert read_site(gui.dir, "x.INI") == site_lines("b.com", win_path(gui.dir / "WebRoot"), "default.htm", "static")

    # "a.com" beside "a.com.cn" is another host.
    folder = gui.dir / "x-root"
    gui.set_text("IDC_VHOST_NAME", "x", window=EDITOR)
    gui.set_text("IDC_VHOST_HOST", "a.com", window=EDITOR)
    gui.set_text("IDC_VHOST_FOLDER", win_path(folder), window=EDITOR)
    gui.click("IDC_VHOST_PLUGINS", window=EDITOR)
    wait_for(lambda: gui.send("IDC_VHOST_PLUGINS", BM_GETCHECK, window=EDITOR) == 1, what="the check")
    assert save_editor(gui, "编辑虚拟主机") == "成功地进行了编辑操作。要使这些操作立即生效，你需要重新启动服务。"
    wait_for(lambda: not gui.exists(EDITOR), what="the editor closed after saving")
    assert read_site(gui.dir, "x.INI") == site_lines("a.com", win_path(folder), "default.htm", "exec")
    assert rows(gui)[row_of(gui, "x")] == ["x", "a.com", win_path(folder), "default.htm", "是"]


def test_editor_renames_onto_free_names_only(gui):
    before = {name: (gui.dir / "Hosts" / name).read_bytes() for name in hosts(gui)}
    settings = (gui.dir / "Config" / "Varne.ini").read_bytes()
    open_editor(gui, "x")
    gui.set_text("IDC_VHOST_NAME", "GOOD", window=EDITOR)
    assert save_editor(gui, "编辑虚拟主机") == SITE_EXISTS
    for bad_name in ("..\\Config\\Varne", "a:b", ".x", "nul"):
        gui.set_text("IDC_VHOST_NAME", bad_name, window=EDITOR)
        assert save_editor(gui, "编辑虚拟主机") == BAD_NAME
    assert gui.exists(EDITOR)
    gui.click("IDC_VHOST_CANCEL", window=EDITOR)
    wait_for(lambda: not gui.exists(EDITOR), what="the editor cancelled")
    assert {name: (gui.dir / "Hosts" / name).read_bytes() for name in hosts(gui)} == before
    assert (gui.dir / "Config" / "Varne.ini").read_bytes() == settings

    # A site with a name that is no longer allowed still saves under it.
    open_editor(gui, ".hidden")
    assert save_editor(gui, "编辑虚拟主机").startswith("成功地进行了编辑操作。")
    wait_for(lambda: not gui.exists(EDITOR), what="the editor closed")

    # A rename moves the site: one file, under the new name.
    open_editor(gui, "x")
    gui.set_text("IDC_VHOST_NAME", "renamed", window=EDITOR)
    assert save_editor(gui, "编辑虚拟主机").startswith("成功地进行了编辑操作。")
    wait_for(lambda: "renamed" in [row[0] for row in rows(gui)], what="the list reloaded")
    assert "x.INI" not in hosts(gui)
    assert read_site(gui.dir, "renamed.ini") == site_lines("a.com", win_path(gui.dir / "x-root"), "default.htm",
                                                           "exec")
    assert sorted(row[0] for row in rows(gui)) == [".hidden", "good", "renamed"]


def delete_selected(gui, name, answer):
    gui.list_select(LIST, row_of(gui, name))
    gui.click("IDC_SITES_DELETE")
    assert answer_box(gui, "站点管理", answer) == f"你确定要删除网站：{name} 吗？"


def test_delete_asks_and_removes_the_file(gui):
    delete_selected(gui, "renamed", IDNO)
    assert "renamed.ini" in hosts(gui)
    delete_selected(gui, "renamed", IDYES)
    assert answer_box(gui, "站点管理") == "删除操作已经成功执行。要使这些操作立即生效，你需要重新启动服务。"
    wait_for(lambda: "renamed" not in [row[0] for row in rows(gui)], what="the list reloaded")
    assert "renamed.ini" not in hosts(gui)

    # A site whose file is already gone is deleted all the same.
    (gui.dir / "Hosts" / "good.ini").unlink()
    delete_selected(gui, "good", IDYES)
    assert answer_box(gui, "站点管理").startswith("删除操作已经成功执行。")
    wait_for(lambda: [row[0] for row in rows(gui)] == [".hidden"], what="the list reloaded")


SAVE_FAILED = "发生了未知错误。\r\n请确认输入的信息不包含 \\/:*?\"<>| 等非法字符或者是否有足够权限。"


def test_a_site_file_that_cannot_go_stays_whole_and_alone(gui):
    # A read-only file is listed (the load takes read-only files) but cannot be deleted.
    write_site(gui.dir, "locked.ini", host="l.com", doc_root="C:\\locked", default_pages="index.html")
    locked = gui.dir / "Hosts" / "locked.ini"
    locked.chmod(0o444)
    try:
        gui.command("IDM_SITES_REFRESH")
        wait_for(lambda: "locked" in [row[0] for row in rows(gui)], what="the read-only site listed")
        # A rename that cannot remove the old file keeps the site where it was.
        open_editor(gui, "locked")
        gui.set_text("IDC_VHOST_NAME", "unlocked", window=EDITOR)
        assert save_editor(gui, "编辑虚拟主机") == SAVE_FAILED
        wait_for(lambda: not gui.exists(EDITOR), what="the editor closed")
        assert hosts(gui) == [".hidden.ini", "locked.ini"]
        assert read_site(gui.dir, "locked.ini") == site_lines("l.com", "C:\\locked", "index.html")
        # A delete that fails says so.
        delete_selected(gui, "locked", IDYES)
        assert answer_box(gui, "站点管理").startswith("无法删除网站文件：" + win_path(locked) + "\r\n")
        assert locked.exists()
    finally:
        locked.chmod(0o644)
        locked.unlink()
    gui.command("IDM_SITES_REFRESH")
    wait_for(lambda: [row[0] for row in rows(gui)] == [".hidden"], what="the list without the read-only site")


def test_empty_folder_shows_the_placeholder_row(gui):
    (gui.dir / "Hosts" / ".hidden.ini").unlink()
    gui.command("IDM_SITES_REFRESH")
    wait_for(lambda: rows(gui) == [[NO_SITE, "(*)", win_path(gui.dir / "WebRoot"), "index.html", "否"]],
             what="the empty-list row")
    for button, title in (("IDC_SITES_EDIT", "虚拟主机管理"), ("IDC_SITES_DELETE", "站点管理")):
        gui.list_select(LIST, -1)
        gui.click(button)
        assert answer_box(gui, title) == "请选择一个站点再进行操作。"
        gui.list_select(LIST, 0)
        gui.click(button)
        assert answer_box(gui, title) == "当前没有任何虚拟主机。"
    assert hosts(gui) == []


def wizard_next(gui):
    gui.click("IDC_WIZ_NEXT", window=WIZARD)


def wizard_back(gui):
    gui.click("IDC_WIZ_BACK", window=WIZARD)


def wizard_shows_step(gui, step):
    """True when the wizard shows step page `step` (0 to 4) with its header."""
    title, note = STEP_HEADERS[step]
    shown = [gui.visible(part, window=WIZARD) for part in STEP_PARTS]
    return (shown == [i == step for i in range(5)] and not gui.visible("IDC_WIZ_WELCOME", window=WIZARD)
            and gui.visible("IDC_WIZ_BACK", window=WIZARD) and gui.enabled("IDC_WIZ_BACK", window=WIZARD)
            and gui.text("IDC_WIZ_STEP_TITLE", window=WIZARD) == title
            and gui.text("IDC_WIZ_STEP_NOTE", window=WIZARD) == note)


def wait_step(gui, step):
    wait_for(lambda: wizard_shows_step(gui, step), what=f"wizard step {step + 1}")


def wizard_shows_welcome(gui):
    """True when the wizard shows its welcome page (false while its parts are being made)."""
    try:
        return wizard_shows_only_welcome(gui)
    except LookupError:
        return False


def wizard_shows_only_welcome(gui):
    return (gui.visible("IDC_WIZ_WELCOME", window=WIZARD) and not gui.visible("IDC_WIZ_FRAME", window=WIZARD)
            and not gui.visible("IDC_WIZ_BACK", window=WIZARD) and not gui.enabled("IDC_WIZ_BACK", window=WIZARD))


def open_wizard(gui):
    gui.click("IDC_SITES_ADD")
    wait_for(lambda: gui.shown(WIZARD), what="the wizard")
    wait_for(lambda: wizard_shows_welcome(gui), what="the welcome page")


def test_wizard_walks_its_states_and_the_worker_serves_the_new_site(gui, desktop):
    site_root = gui.dir / "my-site"
    site_root.mkdir()
    (site_root / "index.html").write_bytes(b"<p>my site</p>")
    open_wizard(gui)
    assert not gui.enabled(LIST)
    assert gui.text(window=WIZARD) == WIZARD_TITLE
    left, top, right, bottom = gui.client(window=WIZARD)
    assert (right - left, bottom - top) == (498, 350)
    assert gui.text("IDC_WIZ_WELCOME_TEXT", window=WIZARD) == "这个向导将会帮助你使用Varne个人网站服务器创建一个新的网站。"
    assert gui.text("IDC_WIZ_NEXT", window=WIZARD) == "下一步(&N) >"
    gui.screenshot("wizard-welcome.png", window=WIZARD)

    wizard_next(gui)
    wait_step(gui, 0)
    wizard_next(gui)
    assert answer_box(gui, WIZARD_TITLE) == "站点名字不能为空！"
    gui.set_text("IDC_WIZ_NAME", "..\\Config\\Varne", window=WIZARD)
    wizard_next(gui)
    assert answer_box(gui, WIZARD_TITLE) == BAD_NAME
    assert wizard_shows_step(gui, 0)
    gui.set_text("IDC_WIZ_NAME", "mysite", window=WIZARD)
    wizard_next(gui)
    wait_step(gui, 1)
    # Back to the welcome page and forward again: the name is kept.
    wizard_back(gui)
    wait_step(gui, 0)
    wizard_back(gui)
    wait_for(lambda: wizard_shows_welcome(gui), what="the welcome page again")
    wizard_next(gui)
    wait_step(gui, 0)
    assert gui.text("IDC_WIZ_NAME", window=WIZARD) == "mysite"
    wizard_next(gui)
    wait_step(gui, 1)

    for step, box, control, value in ((1, "站点域名不能为空！", "IDC_WIZ_HOST", "My.Site.Test"),
                                      (2, "网站主目录不能为空！", "IDC_WIZ_FOLDER", win_path(site_root))):
        gui.set_text(control, " ", window=WIZARD)
        wizard_next(gui)
        assert answer_box(gui, WIZARD_TITLE) == box
        gui.set_text(control, value, window=WIZARD)
        wizard_next(gui)
        wait_step(gui, step + 1)
    assert gui.text("IDC_WIZ_PAGES", window=WIZARD) == "index.php,index.html,index.htm"
    wizard_next(gui)
    wait_step(gui, 4)
    assert gui.send("IDC_WIZ_PLUGINS", BM_GETCHECK, window=WIZARD) == 1
    gui.screenshot("wizard-step.png", window=WIZARD)
    wizard_next(gui)
    wait_for(lambda: gui.visible("IDC_WIZ_FINISH", window=WIZARD), what="the finish page")
    summary = ("名称: mysite\r\n域名(主机头): My.Site.Test\r\n主目录: " + win_path(site_root) +
               "\r\n默认页面: index.php,index.html,index.htm\r\n允许插件: 是\r\n")
    assert gui.text("IDC_WIZ_SUMMARY", window=WIZARD) == summary
    assert gui.text("IDC_WIZ_NEXT", window=WIZARD) == "完成(&F)"
    assert not any(gui.visible(part, window=WIZARD) for part in STEP_PARTS)
    gui.screenshot("wizard-finish.png", window=WIZARD)
    wizard_back(gui)
    wait_step(gui, 4)
    assert not gui.visible("IDC_WIZ_FINISH", window=WIZARD)
    assert gui.text("IDC_WIZ_NEXT", window=WIZARD) == "下一步(&N) >"
    wizard_next(gui)
    wait_for(lambda: gui.text("IDC_WIZ_NEXT", window=WIZARD) == "完成(&F)", what="the finish page again")

    wizard_next(gui)
    assert answer_box(gui, WIZARD_TITLE) == "恭喜您，站点创建成功！\r\n重新启动服务后，配置就可以生效。"
    wait_for(lambda: not gui.exists(WIZARD), what="the wizard closed")
    assert gui.enabled(LIST)
    assert rows(gui) == [["mysite", "My.Site.Test", win_path(site_root), "index.php,index.html,index.htm", "是"]]
    assert read_site(gui.dir, "mysite.ini") == site_lines("My.Site.Test", win_path(site_root),
                                                          "index.php,index.html,index.htm", "exec")

    worker = ServerWorker(desktop, gui.dir)
    try:
        status, _, body = worker.get("/", "my.site.test")
        assert (status, body) == (200, b"<p>my site</p>")
        # Another host is not this site.
        assert worker.get("/", "other.test")[2] != b"<p>my site</p>"
    finally:
        worker.stop()


def walk_to_finish(gui, name, host):
    for control, value in (("IDC_WIZ_NAME", name), ("IDC_WIZ_HOST", host), ("IDC_WIZ_FOLDER", "C:\\site")):
        gui.set_text(control, value, window=WIZARD)
    for step in range(5):
        wizard_next(gui)
        wait_step(gui, step)
    wizard_next(gui)
    wait_for(lambda: gui.text("IDC_WIZ_NEXT", window=WIZARD) == "完成(&F)", what="the finish page")


def window_texts(gui, window):
    """The texts of a window's controls."""
    return [child.split("|")[2] for child in gui.call("children", window=window)]


def folder_dialog(gui):
    """The title of the shown folder dialog, or None."""
    titles = [title for kind, title, _ in gui.windows() if kind == "#32770" and title != WIZARD_TITLE]
    return titles[0] if titles else None


def test_wizard_refuses_a_used_host_and_cancels_without_writing(gui):
    before = {name: (gui.dir / "Hosts" / name).read_bytes() for name in hosts(gui)}
    open_wizard(gui)
    # The folder dialog shows the wizard's question; cancelled it changes nothing.
    # (Wine's dialog opens on the desktop whatever selection it is asked for,
    # and what it returns on OK depends on how far its tree has filled.)
    wizard_next(gui)
    wait_step(gui, 0)
    for step, control in ((1, "IDC_WIZ_NAME"), (2, "IDC_WIZ_HOST")):
        gui.set_text(control, "x", window=WIZARD)
        wizard_next(gui)
        wait_step(gui, step)
    gui.set_text("IDC_WIZ_FOLDER", "x", window=WIZARD)
    gui.click("IDC_WIZ_BROWSE", window=WIZARD)
    title = wait_for(lambda: folder_dialog(gui), what="the folder dialog")
    assert "请选择一个目录作为网站的主目录。" in window_texts(gui, "#32770|" + title)
    gui.driver.call("answer", title, IDCANCEL)
    wait_for(lambda: folder_dialog(gui) is None, what="the folder dialog closed")
    assert gui.text("IDC_WIZ_FOLDER", window=WIZARD) == "x"
    for step in (1, 0):
        wizard_back(gui)
        wait_step(gui, step)
    wizard_back(gui)
    wait_for(lambda: wizard_shows_welcome(gui), what="the welcome page")

    walk_to_finish(gui, "other", " MY.SITE.TEST ")
    wizard_next(gui)
    assert answer_box(gui, WIZARD_TITLE) == HOST_USED
    # The same name as an existing site is refused as well.
    wizard_back(gui)
    wait_step(gui, 4)
    for step in (3, 2, 1):
        wizard_back(gui)
        wait_step(gui, step)
    gui.set_text("IDC_WIZ_HOST", "other.test", window=WIZARD)
    wizard_back(gui)
    wait_step(gui, 0)
    gui.set_text("IDC_WIZ_NAME", "MySite", window=WIZARD)
    for step in (1, 2, 3, 4):
        wizard_next(gui)
        wait_step(gui, step)
    wizard_next(gui)
    wait_for(lambda: gui.text("IDC_WIZ_NEXT", window=WIZARD) == "完成(&F)", what="the finish page")
    wizard_next(gui)
    assert answer_box(gui, WIZARD_TITLE) == SITE_EXISTS

    # A save that fails leaves no file behind; the wizard creates no folder.
    gui.set_text("IDC_WIZ_NAME", "third", window=WIZARD)
    (gui.dir / "Hosts").rename(gui.dir / "Hosts.away")
    try:
        wizard_next(gui)
        assert answer_box(gui, WIZARD_TITLE) == (
            "保存配置时发生了错误。\r\n请确保输入的信息中不包含非法字符或者管理器是否拥有权限。")
        assert not (gui.dir / "Hosts").exists()
    finally:
        (gui.dir / "Hosts.away").rename(gui.dir / "Hosts")

    # 取消 and the close button ask; No keeps the wizard on its page.
    cancel_question = "确定要取消向导吗？\r\n注意：您所做的更改不会被保存！"
    gui.click("IDC_WIZ_CANCEL", window=WIZARD)
    assert answer_box(gui, WIZARD_TITLE, IDNO) == cancel_question
    assert gui.exists(WIZARD) and gui.text("IDC_WIZ_NEXT", window=WIZARD) == "完成(&F)"
    gui.post(0, WM_CLOSE, window=WIZARD)
    assert answer_box(gui, WIZARD_TITLE, IDYES) == cancel_question
    wait_for(lambda: not gui.exists(WIZARD), what="the wizard closed")
    assert {name: (gui.dir / "Hosts" / name).read_bytes() for name in hosts(gui)} == before
    assert gui.enabled(LIST)
