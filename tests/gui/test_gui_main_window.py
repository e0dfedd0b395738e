"""The main window after start-up, its tray icon, hiding to the tray, the
About window and the transparent check boxes of the 设置 page, on one
program start."""
import re
import time

from gui_harness import (ABOUT, BUILD, PICTURES, PRODUCT, SC_MINIMIZE, WM_CHAR, WM_CLOSE, WM_QUERYENDSESSION, WM_SETFOCUS, WM_LBUTTONDBLCLK,
                         WM_KEYDOWN, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_SYSCOMMAND, BM_GETCHECK, Image,
                         read_bmp, read_icon_colours, wait_for, desktop, gui)  # noqa: F401 (fixtures)

TAB_TITLES = ["  服务  ", "  设置  ", "  站点  ", "处理映射", "  插件  ", "  更新  "]
VK_ESCAPE = 0x1B
MEMORY_TEXT = re.compile(r"系统内存：\d+\.\d\d MB/\d+ MB，使用率：\d+%")


def test_start_up_fills_the_window(gui):
    # Wine reports every process as elevated.
    assert gui.text("IDC_TITLE_LABEL") == "管理员：" + PRODUCT + " Ver.0.3.1"
    assert [title.encode("gbk") for title in gui.tabs()] == [title.encode("gbk") for title in TAB_TITLES]
    assert all(len(title.encode("gbk")) == 8 for title in gui.tabs())
    assert MEMORY_TEXT.fullmatch(gui.status(0)), gui.status(0)
    assert wait_for(lambda: gui.status(1) == "找不到服务", what="the state in pane 1")
    assert gui.text("IDC_BANNER_LABEL") == "Varne/0.3.1"
    assert gui.text("IDC_SVC_PRODUCT_LABEL") == PRODUCT
    assert gui.text("IDC_SET_HEADER") == PRODUCT + " 配置设置。"
    assert gui.text("IDC_UPD_TITLE") == PRODUCT + " 管理器"
    assert gui.text("IDC_UPD_CURRENT") == "当前版本：Varne/0.3.1"
    # No service here, so no description: the template's lines around an
    # empty text, then the state's line.
    dashes = "-" * 29
    assert gui.text("IDC_SVC_LOG") == f"{dashes}\r\n\r\n{dashes}\r\n\r\nVarne 服务未安装"
    left, top, right, bottom = gui.rect()
    assert (right - left, bottom - top) == (475, 402)
    gui.screenshot("main-window.png")


def shown_menu(gui):
    menus = [rect for kind, _, rect in gui.windows() if kind == "#32768"]
    return menus[0] if menus else None


def icon_pixels(image, icon_file):
    colours = read_icon_colours(PICTURES / icon_file)
    return sum(1 for y in range(image.height) for x in range(image.width) if image.pixel(x, y) in colours)


def test_the_title_label_is_the_whole_title_strip(gui):
    left, top, right, _ = gui.client()
    assert gui.rect("IDC_TITLE_LABEL") == (left, top, right, top + 27)
    # The icon stays on top of the label; the text starts right of it.
    icon = gui.rect("IDC_TITLE_ICON")
    wait_for(lambda: icon_pixels(Image(*gui.desktop.screenshot(crop=icon)), "app.ico") > 100, what="the title icon")
    strip = Image(*gui.desktop.screenshot(crop=(icon[2], top, right, top + 27)))
    text_columns = [x for x in range(strip.width) if any(max(strip.pixel(x, y)) < 160 for y in range(strip.height))]
    assert 2 <= text_columns[0] <= 6, text_columns[:3]

    # Real mouse input: a right press anywhere on the strip pops up the 文件
    # menu at the cursor, one on the icon the shorter 帮助 menu.
    middle = top + 13
    heights = []
    for x, y in [(left + 1, middle), (left + 200, top + 1), (right - 2, top + 25), ((icon[0] + icon[2]) // 2, middle)]:
        gui.mouse("rdown", x, y)
        gui.mouse("rup", x, y)
        menu = wait_for(lambda: shown_menu(gui), what=f"a menu at {(x, y)}")
        assert menu[:2] == (x + 3, y + 3)
        heights.append(menu[3] - menu[1])
        gui.post(0, WM_KEYDOWN, VK_ESCAPE)
        # The menu's mode holds the pointer until it has ended.
        wait_for(lambda: not shown_menu(gui) and not gui.input_state(), what="the menu to close")
    assert heights[0] == heights[1] == heights[2] > heights[3]

    # A left drag from either end of the strip moves the window.
    for end, (dx, dy) in [("left", (40, 30)), ("right", (-40, -30))]:
        before = gui.rect()
        left, top, right, _ = gui.client()
        x, y = (left + 1 if end == "left" else right - 2), top + 13
        gui.mouse("ldown", x, y)
        wait_for(gui.moving, what=f"the move to start from the {end} end")
        gui.mouse("move", x + dx // 2, y + dy // 2)
        gui.mouse("move", x + dx, y + dy)
        gui.mouse("lup", x + dx, y + dy)
        wait_for(lambda: not gui.moving(), what="the move to end")
        assert gui.rect() == (before[0] + dx, before[1] + dy, before[2] + dx, before[3] + dy)


def centred(rect):
    left, top, right, bottom = rect
    return (right - left, bottom - top) == (475, 402) and abs(left + right - 1280) <= 1 and abs(top + bottom - 1024) <= 1


def tray_window(gui):
    trays = [rect for kind, _, rect in gui.windows() if "tray" in kind.lower()]
    return trays[0] if trays else None


def count_colours(image, colours):
    return sum(1 for y in range(image.height) for x in range(image.width) if image.pixel(x, y) in colours)


def tray_shows(gui, icon_file, other_file):
    """True when the tray shows pixels that only the icon has, and none that only the other has."""
    own, other = read_icon_colours(PICTURES / icon_file), read_icon_colours(PICTURES / other_file)
    image = Image(*gui.desktop.screenshot(crop=tray_window(gui)))
    return count_colours(image, own - other) > 0 and count_colours(image, other - own) == 0


def test_tray_icon_shows_and_hides_the_window(gui):
    assert wait_for(lambda: tray_window(gui), what="Wine's tray window")
    assert wait_for(lambda: tray_shows(gui, "tray_stopped.ico", "tray_running.ico"), what="the stopped tray icon")

    gui.click("IDC_HIDE")
    wait_for(lambda: not gui.visible(), what="the window hidden by 隐藏 >>")
    gui.tray(WM_LBUTTONDBLCLK)
    wait_for(gui.visible, what="the window shown by a double-click on the tray icon")
    wait_for(lambda: centred(gui.rect()), what="the window centred on the screen")

    # Closing is refused: the window goes to the tray and the program runs on.
    gui.post(0, WM_CLOSE)
    wait_for(lambda: not gui.visible(), what="the window hidden by a close")
    assert gui.process.poll() is None and gui.exists()
    gui.tray(WM_LBUTTONDBLCLK)
    wait_for(gui.visible, what="the window shown again")

    gui.post(0, WM_SYSCOMMAND, SC_MINIMIZE)
    wait_for(lambda: not gui.visible(), what="the minimised window hidden")
    gui.tray(WM_LBUTTONDBLCLK)
    wait_for(gui.visible, what="the window restored")


def test_about_window_opens_from_the_help_menu(gui):
    # A right press on the small icon pops up the 帮助 menu; its mnemonic A picks 关于.
    gui.post("IDC_TITLE_ICON", WM_RBUTTONDOWN)
    wait_for(lambda: any(kind == "#32768" for kind, _, _ in gui.windows()), what="the 帮助 menu")
    gui.post(0, WM_CHAR, ord("a"))
    wait_for(lambda: gui.shown(ABOUT), what="the About window")
    assert gui.text(window=ABOUT) == "关于 Varne/0.3.1"
    assert gui.text("IDC_ABOUT_TITLE", window=ABOUT) == PRODUCT + " 服务管理器"
    assert gui.text("IDC_ABOUT_VERSION", window=ABOUT) == "主程序版本：Varne/0.3.1"
    left, top, right, bottom = gui.rect(window=ABOUT)
    assert (right - left, bottom - top) == (404, 331)
    gui.screenshot("about-window.png", window=ABOUT)

    # The tune starts and stops; nothing fails (there is no MIDI device here).
    for _ in range(3):
        gui.click("IDC_ABOUT_PICTURE", window=ABOUT)
        gui.text(window=ABOUT)
    assert not any(kind == "#32770" for kind, _, _ in gui.windows() if kind != ABOUT)
    gui.click("IDC_ABOUT_CLOSE", window=ABOUT)
    wait_for(lambda: not gui.exists(ABOUT), what="the About window closed")
    assert gui.enabled(0), "the main window takes input again"

    # Opened again from the menu command, and closed.
    gui.command("IDM_HELP_ABOUT")
    wait_for(lambda: gui.shown(ABOUT), what="the About window again")
    gui.click("IDC_ABOUT_PICTURE", window=ABOUT)
    gui.click("IDC_ABOUT_CLOSE", window=ABOUT)
    wait_for(lambda: not gui.exists(ABOUT), what="the About window closed again")
    assert gui.process.poll() is None


def link_look(gui, control):
    """"normal" or "pressed" by the colour of the label's text strokes: the
    text is smoothed against a light background, so its pixels are blends of
    blue RGB(0,0,255) (red and green fall alike) or of RGB(0,136,255) (green
    stays above red)."""
    image = Image(*gui.desktop.screenshot(crop=gui.rect(control)))
    ink = [image.pixel(x, y) for y in range(image.height) for x in range(image.width)]
    ink = [(r, g, b) for r, g, b in ink if r < 180 and b > 200]
    normal = sum(1 for r, g, _ in ink if abs(g - r) < 20)
    pressed = sum(1 for r, g, _ in ink if g - r > 40)
    if normal > 3 * pressed:
        return "normal"
    if pressed > 3 * normal:
        return "pressed"
    return None


def test_link_label_looks_follow_the_mouse(gui):
    for link in ("IDC_HELP_LINK", "IDC_CREDIT_LINK"):
        wait_for(lambda: link_look(gui, link) == "normal", what=f"{link} in its normal look")
        gui.post(link, WM_LBUTTONDOWN)
        wait_for(lambda: link_look(gui, link) == "pressed", what=f"{link} pressed")
        # A release over the window's background restores every link's look.
        gui.post(0, WM_LBUTTONUP)
        wait_for(lambda: link_look(gui, link) == "normal", what=f"{link} restored")


def test_a_focused_button_becomes_the_default_button(gui):
    def default_buttons():
        buttons = ["IDC_HIDE", "IDC_SVC_REFRESH", "IDC_SET_APPLY"]
        return [name for name in buttons if gui.style(name) & 0xF == BS_DEFPUSHBUTTON]

    for button in ("IDC_SVC_REFRESH", "IDC_HIDE", "IDC_SET_APPLY"):
        gui.send(button, WM_SETFOCUS)
        wait_for(lambda: default_buttons() == [button], what=f"{button} as the only default button")


def test_log_off_is_not_held_up(gui):
    gui.command("IDM_HELP_ABOUT")
    wait_for(lambda: gui.shown(ABOUT), what="the About window")
    assert gui.send(0, WM_QUERYENDSESSION) == 1
    wait_for(lambda: not gui.exists(ABOUT), what="the About window closed by the log-off")
    assert gui.process.poll() is None


CHECK_BOXES = ["IDC_SET_DEVELOPMENT", "IDC_SET_WRITE_ACCESS_LOG", "IDC_SET_DIRECTORY_LISTING", "IDC_SET_ENABLE_GZIP"]
GLYPH = 13
TICKED_ROW = 52
BS_DEFPUSHBUTTON = 1


def near(a, b, tolerance=8):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def check_box_faults(gui, control, screen, background, glyphs):
    """What is wrong with one transparent check box on the screenshot: its
    free area must show the background picture (as the main window's client
    area lines it up), its glyph the sheet's glyph for its state."""
    left, top, right, bottom = gui.rect(control)
    origin_x, origin_y, _, _ = gui.client()
    faults = []

    def background_at(x, y):
        return background.pixel(x - origin_x, y - origin_y)

    # The two top rows (above glyph and text) and the six rightmost columns.
    free = [(x, y) for y in (top, top + 1) for x in range(left, right)]
    free += [(x, y) for y in range(top, bottom) for x in range(right - 6, right)]
    wrong = [(x, y) for x, y in free if not near(screen.pixel(x, y), background_at(x, y))]
    if wrong:
        x, y = wrong[0]
        faults.append(f"{control}: {len(wrong)} of {len(free)} free pixels are not the background, "
                      f"e.g. {screen.pixel(x, y)} at {(x, y)} instead of {background_at(x, y)}")
    row = TICKED_ROW if gui.send(control, BM_GETCHECK) else 0
    glyph_top = top + (bottom - top - GLYPH) // 2
    wrong = [(x, y) for y in range(GLYPH) for x in range(GLYPH)
             if not near(screen.pixel(left + x, glyph_top + y), glyphs.pixel(x, row + y), 2)]
    if wrong:
        faults.append(f"{control}: {len(wrong)} glyph pixels differ from the sheet's row {row}")
    return faults


def test_settings_check_boxes_are_transparent(gui):
    background = read_bmp(PICTURES / "background.bmp")
    glyphs = read_bmp(PICTURES / "glyph_sheet.bmp")
    gui.select_page(1)
    wait_for(lambda: gui.visible("IDC_SET_APPLY"), what="the 设置 page")

    def faults():
        screen = Image(*gui.desktop.screenshot())
        return [fault for control in CHECK_BOXES for fault in check_box_faults(gui, control, screen, background, glyphs)]

    def assert_transparent():
        # Painting settles within moments; the last look decides.
        deadline = time.monotonic() + 10
        while faults() and time.monotonic() < deadline:
            time.sleep(0.5)
        assert faults() == []

    assert_transparent()
    ticked = gui.send("IDC_SET_WRITE_ACCESS_LOG", BM_GETCHECK)
    gui.click("IDC_SET_WRITE_ACCESS_LOG")
    wait_for(lambda: gui.send("IDC_SET_WRITE_ACCESS_LOG", BM_GETCHECK) != ticked, what="the check to change")
    assert_transparent()
    gui.screenshot("settings-page.png")
    gui.select_page(0)


def test_transparent_control_kinds_and_looks(desktop):
    """The window tests of the transparent controls, on this display."""
    done = desktop.run([BUILD / "tests" / "gui" / "transparent_controls_test.exe"], timeout=120)
    assert done.returncode == 0, done.stdout.decode(errors="replace")[-3000:]
