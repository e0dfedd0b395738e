/*
 * Subclasses a fixed table of transparent labels so they act as links. A press redraws a label in
 * its pressed colour and height. A release restores the normal look and runs the label's action
 * only when the cursor is still over it. Each entry's table position is its subclass id, which is
 * how the shared procedure finds its look. Other controls can be subclassed so that any
 * mouse-button release restores the labels' normal look.
 */
#include "link_labels.h"

#include "gui_globals.h"
#include "gui_ids.h"
#include "gui_shared.h"
#include "pages.h"
#include "transparent_controls.h"

#include <commctrl.h>

namespace {

const char kMakerSite[] = "http://www.dunmere.example/";
const COLORREF kPressedColor = RGB(0, 136, 255);

// One label's place and its two looks, normal and pressed.
struct LinkLook {
    PageIndex page;   // kPageCount: a control of the main window itself
    int id;
    COLORREF color;
    int height;       // pixels: 9 pt is 12, 7 pt 9, 12 pt 16, 10 pt 13
    int pressedHeight;
};

const LinkLook kLinks[] = {
    {kPageCount, IDC_HELP_LINK, RGB(0, 0, 255), 12, 9},
    {kPageCount, IDC_CREDIT_LINK, RGB(0, 0, 255), 12, 9},
    {kUpdatePage, IDC_UPD_RUN_LINK, RGB(255, 0, 255), 16, 13},
    {kUpdatePage, IDC_UPD_NEWS_LINK, RGB(0, 0, 255), 12, 9},
};

HWND LinkWindow(const LinkLook& link) {
    return link.page == kPageCount ? GetDlgItem(MainWindow, link.id) : PageControl(link.page, link.id);
}

// A transparent label draws over what lies under it: after a change of its
// text size the parent paints its background there again first.
void RepaintUnder(HWND label) {
    // GetWindowRect gives screen coordinates, so the two corners are mapped into the parent's
    // client area before it is invalidated and erased.
    RECT rect;
    GetWindowRect(label, &rect);
    HWND parent = GetParent(label);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    RedrawWindow(parent, &rect, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void ShowLook(const LinkLook& link, COLORREF color, int height) {
    HWND label = LinkWindow(link);
    MakeControlTransparent(label, 0, 1, false, color, height);
    RepaintUnder(label);
}

void ShowNormal(const LinkLook& link) {
    ShowLook(link, link.color, link.height);
}

void ShowPressed(const LinkLook& link) {
    ShowLook(link, kPressedColor, link.pressedHeight);
}

void ClickLink(int id) {
    switch (id) {
    case IDC_HELP_LINK:
        OpenWebAddress(ProductPageUrl());
        break;
    case IDC_CREDIT_LINK:
        OpenWebAddress(kMakerSite);
        break;
    case IDC_UPD_RUN_LINK:
        OnRunUpdaterLink();
        break;
    case IDC_UPD_NEWS_LINK:
        OnNewsLink();
        break;
    }
}

bool CursorOver(HWND window) {
    POINT cursor;
    GetCursorPos(&cursor);
    RECT rect;
    GetWindowRect(window, &rect);
    return PtInRect(&rect, cursor) != FALSE;
}

LRESULT CALLBACK LinkLabelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR index, DWORD_PTR) {
    // index is a valid kLinks position, because InitLinkLabels installs each entry with its own
    // position as the id.
    const LinkLook& link = kLinks[index];
    if (message == WM_LBUTTONDOWN) {
        ShowPressed(link);
    } else if (message == WM_LBUTTONUP) {
        ShowNormal(link);
        // Releasing the button away from the label restores its look without clicking it.
        if (CursorOver(window)) ClickLink(link.id);
    } else if (message == WM_NCDESTROY) {
        // The subclass is removed as the window goes away, so no callback stays attached to a
        // destroyed window.
        RemoveWindowSubclass(window, LinkLabelProc, index);
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

LRESULT CALLBACK ResetOnMouseUpProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                    DWORD_PTR allLinks) {
    if (message == WM_LBUTTONUP || message == WM_RBUTTONUP) {
        if (allLinks) {
            ResetLinkLabels();
        } else {
            ResetUpdateLinkLabels();
        }
    } else if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, ResetOnMouseUpProc, id);
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

}  // namespace

void InitLinkLabels() {
    for (UINT_PTR i = 0; i < sizeof kLinks / sizeof kLinks[0]; ++i) {
        SetWindowSubclass(LinkWindow(kLinks[i]), LinkLabelProc, i, 0);
        ShowNormal(kLinks[i]);
    }
}

void ResetLinkLabels() {
    for (const LinkLook& link : kLinks) ShowNormal(link);
}

void ResetUpdateLinkLabels() {
    for (const LinkLook& link : kLinks) {
        if (link.page == kUpdatePage) ShowNormal(link);
    }
}

void ResetLinksOnMouseUp(HWND control, bool allLinks) {
    // With the fixed id 1, a second call on the same control updates the reference data instead of
    // adding another subclass.
    SetWindowSubclass(control, ResetOnMouseUpProc, 1, allLinks ? 1 : 0);
}
