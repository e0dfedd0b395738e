// guidriver: drives the management program's windows for the GUI tests.
// Reads one command a line from standard input, fields separated by tabs,
// and answers each with one line: "ok" or "error", then tab-separated
// fields. Texts travel as UTF-8 with \\, \t, \r and \n escaped.
//
// A window is named by its class ("VARNE_GUI_MAIN", "VARNE_GUI_ABOUT", ...),
// or by its class and title joined by "|" ("#32770|插件信息" for a window
// built from a template without a class of its own), and a control by its
// ID below that window (0: the window itself).
//
//   find CLASS                       the top-level window's handle, or nothing
//   text CLASS ID                    a control's text, as one WM_GETTEXT gave it
//   settext CLASS ID TEXT            sets a control's text (WM_SETTEXT)
//   enabled CLASS ID / visible CLASS ID     1 or 0
//   style CLASS ID                   the window style bits (GWL_STYLE), decimal
//   rect CLASS ID                    screen rectangle: left top right bottom
//   client CLASS ID                  client area's screen rectangle
//   click CLASS ID                   posts BM_CLICK
//   post CLASS ID MSG WPARAM LPARAM  posts a message (numbers: decimal or 0x hex)
//   send CLASS ID MSG WPARAM LPARAM  sends a message, gives its result
//   tabs CLASS ID                    a tab control's titles
//   tabclick CLASS ID INDEX          clicks a tab control's tab
//   status CLASS ID PANE             a status bar pane's text
//   lvcount CLASS ID                 a list view's row count
//   lvrows CLASS ID COLUMNS          a list view's row count, then its cells row by row, as two
//                                    reads in a row gave them
//   lvselected CLASS ID              the first selected row, or -1
//   lvselect CLASS ID ROW            selects and focuses a row (-1: none)
//   lvdblclick CLASS ID ROW          double-clicks a row (scrolled into view first)
//   lvrclick CLASS ID ROW            right-clicks a row
//   cbitems CLASS ID                 a combo box's selected index, then its items
//   box TITLE                        the shown message box with that title: its text
//   answer TITLE BUTTON              presses a button (IDOK 1, IDYES 6, IDNO 7, ...) of that box
//   menu                             the shown popup menu's items: state flags and text
//   windows                          every visible top-level window: class, title, rectangle
//   children CLASS                   every child window: class, ID, text, rectangle, visible, enabled
//   tray MOUSEMESSAGE                posts a tray event (e.g. 0x203 double-click) to the main window
//   inputstate CLASS                 what holds the mouse on the window's thread: "move" while it moves
//                                    or sizes a window, "menu" in a menu's mode, "capture" while a window
//                                    has the capture, separated by blanks; nothing when none does
//   textsize CLASS ID FACE POINTS WEIGHT   the width and height a label's text needs, wrapped at the
//                                    label's width, in that font (GB2312 characters), and the font's
//                                    line height
//   quit
#include <windows.h>
#include <commctrl.h>

#include "gui_ids.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Convert(const std::string& text, UINT from, UINT to) {
    if (text.empty()) return text;
    int wideLength = MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), &wide[0], wideLength);
    int length = WideCharToMultiByte(to, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(to, 0, wide.data(), wideLength, &result[0], length, nullptr, nullptr);
    return result;
}

std::string FromUtf8(const std::string& text) {
    return Convert(text, CP_UTF8, CP_ACP);
}

// An ANSI text as an escaped UTF-8 field.
std::string Field(const std::string& ansi) {
    std::string escaped;
    for (char c : Convert(ansi, CP_ACP, CP_UTF8)) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\t': escaped += "\\t"; break;
        case '\r': escaped += "\\r"; break;
        case '\n': escaped += "\\n"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

LONG_PTR Number(const std::string& text) {
    return static_cast<LONG_PTR>(strtoll(text.c_str(), nullptr, 0));
}

std::string Hex(const void* handle) {
    char text[32];
    snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(handle)));
    return text;
}

struct ChildSearch {
    int id;
    HWND found;
};

BOOL CALLBACK FindChildById(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<ChildSearch*>(context);
    if (GetDlgCtrlID(window) == search->id) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// A top-level window named by "CLASS" or "CLASS|TITLE".
HWND TopWindow(const std::string& name) {
    size_t bar = name.find('|');
    if (bar == std::string::npos) return FindWindowA(FromUtf8(name).c_str(), nullptr);
    return FindWindowA(FromUtf8(name.substr(0, bar)).c_str(), FromUtf8(name.substr(bar + 1)).c_str());
}

HWND Control(const std::string& windowName, const std::string& id) {
    HWND top = TopWindow(windowName);
    if (top == nullptr) return nullptr;
    int number = static_cast<int>(Number(id));
    if (number == 0) return top;
    ChildSearch search = {number, nullptr};
    EnumChildWindows(top, FindChildById, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string ClassOf(HWND window) {
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

std::string RectText(const RECT& rect) {
    char text[64];
    snprintf(text, sizeof text, "%ld %ld %ld %ld", rect.left, rect.top, rect.right, rect.bottom);
    return text;
}

// A window's text as one WM_GETTEXT copied it: the program may change the
// text between two messages, so the length asked first only sizes the
// buffer. A copy that may have been cut (it filled the buffer, but for the
// half of a double-byte character that did not fit) is made again into a
// buffer twice as large.
std::string TextOf(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) return "";
    for (size_t size = std::max<size_t>(length + 3, 256);; size *= 2) {
        std::string text(size, '\0');
        DWORD_PTR copied = 0;
        if (!SendMessageTimeoutA(window, WM_GETTEXT, size, reinterpret_cast<LPARAM>(&text[0]), SMTO_ABORTIFHUNG, 5000,
                                 &copied)) {
            return "";
        }
        if (copied + 2 < size) {
            text.resize(copied);
            return text;
        }
    }
}

// Memory in the window's process for messages that carry pointers.
class RemoteBuffer {
public:
    RemoteBuffer(HWND window, size_t size) : size_(size) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
        if (process_) address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~RemoteBuffer() {
        if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
        if (process_) CloseHandle(process_);
    }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;

    bool ok() const { return address_ != nullptr; }
    char* at(size_t offset) const { return static_cast<char*>(address_) + offset; }
    bool write(size_t offset, const void* data, size_t length) {
        return WriteProcessMemory(process_, at(offset), data, length, nullptr) != FALSE;
    }
    bool read(size_t offset, void* data, size_t length) const {
        return ReadProcessMemory(process_, at(offset), data, length, nullptr) != FALSE;
    }
    std::string readText(size_t offset) const {
        std::vector<char> text(size_ - offset, '\0');
        read(offset, text.data(), text.size() - 1);
        return text.data();
    }

private:
    HANDLE process_ = nullptr;
    void* address_ = nullptr;
    size_t size_;
};

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 10000, &result);
    return static_cast<LRESULT>(result);
}

const size_t kTextOffset = 256;
const size_t kTextSize = 4096;

std::string TabTitles(HWND tabs) {
    RemoteBuffer buffer(tabs, kTextOffset + kTextSize);
    if (!buffer.ok()) return "";
    int count = static_cast<int>(Send(tabs, TCM_GETITEMCOUNT, 0, 0));
    std::string fields;
    for (int i = 0; i < count; ++i) {
        TCITEMA item = {};
        item.mask = TCIF_TEXT;
        item.pszText = buffer.at(kTextOffset);
        item.cchTextMax = kTextSize;
        buffer.write(0, &item, sizeof item);
        Send(tabs, TCM_GETITEMA, i, reinterpret_cast<LPARAM>(buffer.at(0)));
        if (i > 0) fields += '\t';
        fields += Field(buffer.readText(kTextOffset));
    }
    return fields;
}

std::string StatusText(HWND status, int pane) {
    RemoteBuffer buffer(status, kTextSize);
    if (!buffer.ok()) return "";
    char empty = 0;
    buffer.write(0, &empty, 1);
    Send(status, SB_GETTEXTA, pane, reinterpret_cast<LPARAM>(buffer.at(0)));
    return buffer.readText(0);
}

std::string CellText(HWND list, int row, int column) {
    RemoteBuffer buffer(list, kTextOffset + kTextSize);
    if (!buffer.ok()) return "";
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = buffer.at(kTextOffset);
    item.cchTextMax = kTextSize;
    buffer.write(0, &item, sizeof item);
    Send(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(buffer.at(0)));
    return buffer.readText(kTextOffset);
}

// The row count and every cell, row by row.
std::vector<std::string> ListCells(HWND list, int columns) {
    int count = static_cast<int>(Send(list, LVM_GETITEMCOUNT, 0, 0));
    std::vector<std::string> cells = {std::to_string(static_cast<long long>(count))};
    for (int row = 0; row < count; ++row) {
        for (int column = 0; column < columns; ++column) cells.push_back(CellText(list, row, column));
    }
    return cells;
}

// A list view's rows as two reads in a row found them: the program may
// refill the list between two of the messages of one read.
std::string ListRows(HWND list, int columns) {
    std::vector<std::string> cells = ListCells(list, columns);
    for (int reads = 0;; ++reads) {
        std::vector<std::string> again = ListCells(list, columns);
        if (again == cells) break;
        if (reads == 100) throw std::string("the list keeps changing");
        cells = std::move(again);
    }
    std::string fields = cells[0];
    for (size_t i = 1; i < cells.size(); ++i) fields += '\t' + Field(cells[i]);
    return fields;
}

void SelectRow(HWND list, int row) {
    RemoteBuffer buffer(list, sizeof(LVITEMA));
    LVITEMA item = {};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    buffer.write(0, &item, sizeof item);
    Send(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(buffer.at(0)));
    if (row < 0) return;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    buffer.write(0, &item, sizeof item);
    Send(list, LVM_SETITEMSTATE, row, reinterpret_cast<LPARAM>(buffer.at(0)));
}

// Combo box messages are system messages: the system carries their texts
// across processes (as UTF-16), so the buffer is the driver's own. The
// message has no buffer size: an item is read whole into a buffer far
// larger than any item, never sized by a length asked before (the item may
// change in between).
std::string ComboItems(HWND combo) {
    const size_t kItemCapacity = 32768;
    std::string fields = std::to_string(static_cast<long long>(Send(combo, CB_GETCURSEL, 0, 0)));
    int count = static_cast<int>(Send(combo, CB_GETCOUNT, 0, 0));
    std::wstring text(kItemCapacity, L'\0');
    for (int i = 0; i < count; ++i) {
        DWORD_PTR length = 0;
        SendMessageTimeoutW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(&text[0]), SMTO_ABORTIFHUNG, 10000,
                            &length);
        if (static_cast<LONG_PTR>(length) < 0 || length >= kItemCapacity) throw std::string("an item cannot be read");
        int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
        std::string ansi(static_cast<size_t>(size), '\0');
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(length), &ansi[0], size, nullptr, nullptr);
        fields += '\t' + Field(ansi);
    }
    return fields;
}

bool RowPoint(HWND list, int row, LPARAM& point) {
    RemoteBuffer buffer(list, sizeof(RECT));
    RECT rect = {};
    rect.left = LVIR_BOUNDS;
    buffer.write(0, &rect, sizeof rect);
    if (!Send(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(buffer.at(0)))) return false;
    buffer.read(0, &rect, sizeof rect);
    point = MAKELPARAM(rect.left + 10, (rect.top + rect.bottom) / 2);
    return true;
}

// The font is made here as a dialog makes the font of its template: the
// label's own font handle belongs to the program's process.
std::string NeededTextSize(HWND label, const std::string& face, int points, int weight) {
    HDC dc = GetDC(label);
    HFONT font = CreateFontA(-MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, weight, FALSE, FALSE,
                             FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH, FromUtf8(face).c_str());
    HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICA metrics = {};
    GetTextMetricsA(dc, &metrics);
    std::string text = TextOf(label);
    RECT area;
    GetClientRect(label, &area);
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &area, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
    SelectObject(dc, previous);
    DeleteObject(font);
    ReleaseDC(label, dc);
    return std::to_string(static_cast<long long>(area.right - area.left)) + "\t" +
           std::to_string(static_cast<long long>(area.bottom - area.top)) + "\t" +
           std::to_string(static_cast<long long>(metrics.tmHeight));
}

struct BoxSearch {
    std::string title;
    HWND found;
};

BOOL CALLBACK FindBox(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<BoxSearch*>(context);
    char title[512] = {};
    if (IsWindowVisible(window) && ClassOf(window) == "#32770") {
        GetWindowTextA(window, title, sizeof title);
        if (search->title == title) {
            search->found = window;
            return FALSE;
        }
    }
    return TRUE;
}

HWND MessageBoxWindow(const std::string& title) {
    BoxSearch search = {FromUtf8(title), nullptr};
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK ListTopWindow(HWND window, LPARAM context) {
    auto* lines = reinterpret_cast<std::string*>(context);
    if (!IsWindowVisible(window)) return TRUE;
    RECT rect;
    GetWindowRect(window, &rect);
    char title[512] = {};
    GetWindowTextA(window, title, sizeof title);
    *lines += '\t' + Field(ClassOf(window) + "|" + title + "|" + RectText(rect));
    return TRUE;
}

BOOL CALLBACK ListChild(HWND window, LPARAM context) {
    auto* lines = reinterpret_cast<std::string*>(context);
    RECT rect;
    GetWindowRect(window, &rect);
    char id[16];
    snprintf(id, sizeof id, "%d", GetDlgCtrlID(window));
    *lines += '\t' + Field(ClassOf(window) + "|" + id + "|" + TextOf(window) + "|" + RectText(rect) + "|" +
                           (IsWindowVisible(window) ? "1" : "0") + (IsWindowEnabled(window) ? "1" : "0"));
    return TRUE;
}

std::string Run(const std::vector<std::string>& f) {
    const std::string& command = f[0];
    auto need = [&](size_t count) {
        if (f.size() < count) throw std::string("missing fields");
    };
    auto control = [&]() {
        need(3);
        HWND window = Control(f[1], f[2]);
        if (window == nullptr) throw std::string("no such window");
        return window;
    };
    if (command == "find") {
        need(2);
        HWND window = TopWindow(f[1]);
        return window ? Hex(window) : "";
    }
    if (command == "text") return Field(TextOf(control()));
    if (command == "settext") {
        need(4);
        HWND window = control();
        std::string text = FromUtf8(f[3]);
        DWORD_PTR result = 0;
        SendMessageTimeoutA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 10000,
                            &result);
        return "";
    }
    if (command == "enabled") return IsWindowEnabled(control()) ? "1" : "0";
    if (command == "visible") return IsWindowVisible(control()) ? "1" : "0";
    if (command == "style") return std::to_string(static_cast<long long>(GetWindowLongA(control(), GWL_STYLE)));
    if (command == "rect" || command == "client") {
        HWND window = control();
        RECT rect;
        if (command == "rect") {
            GetWindowRect(window, &rect);
        } else {
            GetClientRect(window, &rect);
            MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
        }
        return RectText(rect);
    }
    if (command == "click") {
        PostMessageA(control(), BM_CLICK, 0, 0);
        return "";
    }
    if (command == "post" || command == "send") {
        need(6);
        HWND window = control();
        auto message = static_cast<UINT>(Number(f[3]));
        auto wParam = static_cast<WPARAM>(Number(f[4]));
        auto lParam = static_cast<LPARAM>(Number(f[5]));
        if (command == "post") {
            PostMessageA(window, message, wParam, lParam);
            return "";
        }
        return std::to_string(static_cast<long long>(Send(window, message, wParam, lParam)));
    }
    if (command == "tabs") return TabTitles(control());
    if (command == "tabclick") {
        need(4);
        HWND tabs = control();
        RemoteBuffer buffer(tabs, sizeof(RECT));
        RECT rect = {};
        if (!Send(tabs, TCM_GETITEMRECT, Number(f[3]), reinterpret_cast<LPARAM>(buffer.at(0)))) {
            throw std::string("no such tab");
        }
        buffer.read(0, &rect, sizeof rect);
        LPARAM point = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        PostMessageA(tabs, WM_LBUTTONDOWN, MK_LBUTTON, point);
        PostMessageA(tabs, WM_LBUTTONUP, 0, point);
        return "";
    }
    if (command == "status") {
        need(4);
        return Field(StatusText(control(), static_cast<int>(Number(f[3]))));
    }
    if (command == "lvcount") return std::to_string(static_cast<long long>(Send(control(), LVM_GETITEMCOUNT, 0, 0)));
    if (command == "lvrows") {
        need(4);
        return ListRows(control(), static_cast<int>(Number(f[3])));
    }
    if (command == "lvselected") {
        return std::to_string(static_cast<long long>(
            Send(control(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)));
    }
    if (command == "lvselect") {
        need(4);
        SelectRow(control(), static_cast<int>(Number(f[3])));
        return "";
    }
    if (command == "lvdblclick" || command == "lvrclick") {
        need(4);
        HWND list = control();
        LPARAM point = 0;
        Send(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(Number(f[3])), FALSE);
        if (!RowPoint(list, static_cast<int>(Number(f[3])), point)) throw std::string("no such row");
        if (command == "lvdblclick") {
            PostMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, point);
            PostMessageA(list, WM_LBUTTONUP, 0, point);
            PostMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, point);
            PostMessageA(list, WM_LBUTTONUP, 0, point);
        } else {
            PostMessageA(list, WM_RBUTTONDOWN, MK_RBUTTON, point);
            PostMessageA(list, WM_RBUTTONUP, 0, point);
        }
        return "";
    }
    if (command == "cbitems") return ComboItems(control());
    if (command == "box") {
        need(2);
        HWND box = MessageBoxWindow(f[1]);
        if (box == nullptr) return "";
        char text[4096] = {};
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        return Hex(box) + "\t" + Field(text);
    }
    if (command == "answer") {
        need(3);
        HWND box = MessageBoxWindow(f[1]);
        if (box == nullptr) throw std::string("no such message box");
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(Number(f[2]), BN_CLICKED), 0);
        return "";
    }
    if (command == "menu") {
        HWND popup = FindWindowA("#32768", nullptr);
        if (popup == nullptr || !IsWindowVisible(popup)) return "";
        auto menu = reinterpret_cast<HMENU>(Send(popup, 0x01E1 /* MN_GETHMENU */, 0, 0));
        int count = GetMenuItemCount(menu);
        if (count < 0) throw std::string("the menu cannot be read");
        std::string items;
        for (int i = 0; i < count; ++i) {
            char text[256] = {};
            GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
            char state[16];
            snprintf(state, sizeof state, "%u", GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION));
            items += (i > 0 ? "\t" : "") + Field(std::string(state) + "|" + text);
        }
        return items;
    }
    if (command == "windows") {
        std::string lines;
        EnumWindows(ListTopWindow, reinterpret_cast<LPARAM>(&lines));
        return lines.empty() ? lines : lines.substr(1);
    }
    if (command == "children") {
        need(2);
        HWND top = TopWindow(f[1]);
        if (top == nullptr) throw std::string("no such window");
        std::string lines;
        EnumChildWindows(top, ListChild, reinterpret_cast<LPARAM>(&lines));
        return lines.empty() ? lines : lines.substr(1);
    }
    if (command == "tray") {
        need(2);
        HWND main = FindWindowA("VARNE_GUI_MAIN", nullptr);
        if (main == nullptr) throw std::string("no main window");
        PostMessageA(main, WM_TRAY_CALLBACK, TRAY_ICON_ID, static_cast<LPARAM>(Number(f[1])));
        return "";
    }
    if (command == "inputstate") {
        need(2);
        HWND top = TopWindow(f[1]);
        if (top == nullptr) throw std::string("no such window");
        GUITHREADINFO info = {};
        info.cbSize = sizeof info;
        if (!GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info)) throw std::string("no thread state");
        return std::string((info.flags & GUI_INMOVESIZE) != 0 ? "move" : "") +
               ((info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE)) != 0 ? " menu" : "") +
               (info.hwndCapture != nullptr ? " capture" : "");
    }
    if (command == "textsize") {
        need(6);
        return NeededTextSize(control(), f[3], static_cast<int>(Number(f[4])), static_cast<int>(Number(f[5])));
    }
    throw std::string("unknown command");
}

}  // namespace

int main() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields = SplitFields(line);
        if (fields[0] == "quit") break;
        try {
            std::string result = Run(fields);
            printf(result.empty() ? "ok\n" : "ok\t%s\n", result.c_str());
        } catch (const std::string& error) {
            printf("error\t%s\n", error.c_str());
        }
        fflush(stdout);
    }
    return 0;
}
