/*
 * Makes a dialog's controls land at the numbers written in its template, read as pixels rather
 * than dialog units. UnitsOf measures how many pixels the dialog font gives to 4 horizontal and 8
 * vertical dialog units. TemplateNumber undoes that scaling on a measured pixel value.
 * ApplyPixelLayout first reads the client size, then lets EnumChildWindows call PlaceChild for
 * each child, which re-applies the recovered numbers as pixels; last it sizes the dialog itself.
 */
#include "dialog_layout.h"

namespace {

struct DialogUnits {
    int baseX;  // pixels per 4 horizontal dialog units
    int baseY;  // pixels per 8 vertical dialog units
};

DialogUnits UnitsOf(HWND dialog) {
    RECT rect = {0, 0, 4, 8};
    MapDialogRect(dialog, &rect);
    // Falls back to one pixel per unit when mapping yields zero, so the divisions and MulDiv calls
    // in TemplateNumber never use a zero base.
    return {rect.right > 0 ? rect.right : 4, rect.bottom > 0 ? rect.bottom : 8};
}

// The template number that MapDialogRect turned into these pixels.
int TemplateNumber(int pixels, int base, int units) {
    // MulDiv rounds, so the guess may be one off; the neighbours are tested against the forward
    // mapping. Example: base 7, units 4, pixels 21 gives guess 12; 11 maps to 19, 12 maps to 21,
    // so 12 is returned.
    int guess = MulDiv(pixels, units, base);
    for (int candidate = guess - 1; candidate <= guess + 1; ++candidate) {
        if (MulDiv(candidate, base, units) == pixels) return candidate;
    }
    return guess;
}

struct LayoutContext {
    HWND dialog;
    DialogUnits units;
};

BOOL CALLBACK PlaceChild(HWND child, LPARAM context) {
    auto* layout = reinterpret_cast<LayoutContext*>(context);
    // EnumChildWindows also reaches grandchildren; only direct children are moved, because nested
    // controls are placed in their own parent's coordinates.
    if (GetParent(child) != layout->dialog) return TRUE;
    RECT rect;
    GetWindowRect(child, &rect);
    // Converts the screen rectangle into the dialog's client coordinates, which SetWindowPos
    // expects for a child.
    MapWindowPoints(nullptr, layout->dialog, reinterpret_cast<POINT*>(&rect), 2);
    int x = TemplateNumber(rect.left, layout->units.baseX, 4);
    int y = TemplateNumber(rect.top, layout->units.baseY, 8);
    int width = TemplateNumber(rect.right - rect.left, layout->units.baseX, 4);
    int height = TemplateNumber(rect.bottom - rect.top, layout->units.baseY, 8);
    SetWindowPos(child, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
}

}  // namespace

void ApplyPixelLayout(HWND dialog, int outerWidth, int outerHeight) {
    LayoutContext layout = {dialog, UnitsOf(dialog)};
    RECT client;
    GetClientRect(dialog, &client);
    // Measured before the children move, giving the client size as template numbers for the branch
    // without an outer size.
    int width = TemplateNumber(client.right, layout.units.baseX, 4);
    int height = TemplateNumber(client.bottom, layout.units.baseY, 8);
    EnumChildWindows(dialog, PlaceChild, reinterpret_cast<LPARAM>(&layout));
    if (outerWidth > 0) {
        SetWindowPos(dialog, nullptr, 0, 0, outerWidth, outerHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        // Adds the frame and caption for the dialog's styles, so the client area comes out exactly
        // width x height pixels.
        RECT outer = {0, 0, width, height};
        AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongA(dialog, GWL_EXSTYLE)));
        SetWindowPos(dialog, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}
