/*
 * Paints the main window and its child controls with one shared background picture, lined up so
 * the pattern continues across windows; edit controls keep their own colours.
 */
#include "window_background.h"

#include "gui_globals.h"
#include "gui_ids.h"

namespace {

HBRUSH Brush() {
    // Built once, on the first call; without the bitmap resource the button-face system brush is
    // used instead.
    static HBRUSH brush = [] {
        auto picture = static_cast<HBITMAP>(
            LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_BACKGROUND), IMAGE_BITMAP, 0, 0, 0));
        return picture ? CreatePatternBrush(picture) : GetSysColorBrush(COLOR_BTNFACE);
    }();
    return brush;
}

}  // namespace

HBRUSH BackgroundBrushFor(HWND window, HDC dc) {
    POINT origin = {0, 0};
    if (MainWindow != nullptr) MapWindowPoints(window, MainWindow, &origin, 1);
    // A child at (100, 40) in the main window gets origin (-100, -40), so its pattern matches the
    // main window's.
    SetBrushOrgEx(dc, -origin.x, -origin.y, nullptr);
    SetBkMode(dc, TRANSPARENT);
    return Brush();
}

HBRUSH BackgroundForControl(HWND control, HDC dc) {
    char kind[16] = {};
    GetClassNameA(control, kind, sizeof kind);
    if (lstrcmpiA(kind, "Edit") == 0) return nullptr;
    return BackgroundBrushFor(control, dc);
}
