/*
 * Makes static labels, check boxes and radio buttons paint as if transparent over their parent.
 * MakeControlTransparent stores the control's kind, draw format, font and text colour as window
 * properties and subclasses it with TransparentProc. On each WM_PAINT the control copies the paint
 * context's current content into a cache context kept per window, draws the glyph and text over
 * that copy off-screen, and copies the result back in one blit. Check and radio glyphs come from
 * one process-wide sheet context that InitTransparentControls sets up; without it those controls
 * draw their text only. WM_DESTROY restores the previous window procedure and frees the cached
 * objects and the font.
 */
#include "transparent_controls.h"

#include "gui_ids.h"

#include <cstring>
#include <string>

namespace {

const char kTypeProperty[] = "ZoretTranSparentType";
const char kFormatProperty[] = "ZoretTranSparent_DrawFormat";
const char kFontProperty[] = "ZoretTranSparent_hFont";
const char kColorProperty[] = "ZoretTranSparent_TextColor";
const char kProcProperty[] = "ZoretTranSparentProc";
const char kCacheDcProperty[] = "ZoretTranSparent_CacheDC";
const char kBitmapProperty[] = "ZoretTranSparent_Bitmap";
const char kOldBitmapProperty[] = "ZoretTranSparent_OldBitmap";

// Glyph sheet: 13 x 13 glyphs, check boxes at x 0 and radio buttons at x 32.
const int kGlyphSize = 13;
const int kCheckBoxColumn = 0;
const int kRadioColumn = 32;
const int kTickedRow = 52;
const int kDisabledRowOffset = 39;
const COLORREF kGlyphBackground = RGB(255, 0, 255);

struct GlyphContext {
    HDC dc = nullptr;
    HBITMAP sheet = nullptr;
    HGDIOBJ previous = nullptr;
};
// Shared by every transparent control; a null dc means no sheet is loaded.
GlyphContext glyphs;

void FreeGlyphContext() {
    if (glyphs.dc == nullptr) return;
    SelectObject(glyphs.dc, glyphs.previous);
    DeleteObject(glyphs.sheet);
    DeleteDC(glyphs.dc);
    // Cleared so a later InitTransparentControls starts from an empty context.
    glyphs = {};
}

// A device-dependent bitmap from a .bmp file embedded as RCDATA.
HBITMAP SheetFromResource(HDC screen) {
    HMODULE module = GetModuleHandleA(nullptr);
    // Resource type 10 is RT_RCDATA, so the sheet is stored as a raw .bmp file rather than a
    // BITMAP resource.
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(IDR_GLYPH_SHEET), MAKEINTRESOURCEA(10));
    if (found == nullptr) return nullptr;
    auto* file = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
    DWORD size = SizeofResource(module, found);
    // Both headers must fit before they are read.
    if (file == nullptr || size < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) return nullptr;
    BITMAPFILEHEADER header;
    memcpy(&header, file, sizeof header);
    // bfType must hold the bitmap file signature, and the pixel offset must lie inside the
    // resource.
    if (header.bfType != 0x4D42 || header.bfOffBits >= size) return nullptr;
    auto* info = reinterpret_cast<const BITMAPINFO*>(file + sizeof header);
    // The info header directly follows the file header; the pixels start bfOffBits bytes from the
    // start of the file.
    return CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, file + header.bfOffBits, info, DIB_RGB_COLORS);
}

// Removes or adds style bits, writing the style only when it changes.
void ChangeStyle(HWND window, int which, LONG_PTR remove, LONG_PTR add) {
    LONG_PTR style = GetWindowLongPtrA(window, which);
    // For example, removing WS_CLIPCHILDREN from a style that lacks it leaves the value unchanged,
    // so nothing is written.
    LONG_PTR changed = (style & ~remove) | add;
    if (changed != style) SetWindowLongPtrA(window, which, changed);
}

// Any alignment value other than 1 or 2 keeps left or top. For example, (1, 2, false) gives
// DT_CENTER | DT_BOTTOM | DT_SINGLELINE.
UINT DrawFormat(int horizontal, int vertical, bool multiLine) {
    UINT format = 0;
    if (horizontal == 1) format |= DT_CENTER;
    if (horizontal == 2) format |= DT_RIGHT;
    if (vertical == 1) format |= DT_VCENTER;
    if (vertical == 2) format |= DT_BOTTOM;
    return format | (multiLine ? DT_WORDBREAK : DT_SINGLELINE);
}

void FreeSnapshot(HWND window) {
    auto cache = static_cast<HDC>(GetPropA(window, kCacheDcProperty));
    if (cache == nullptr) return;
    HGDIOBJ old = GetPropA(window, kOldBitmapProperty);
    // The original bitmap is put back before the cache bitmap is deleted, so the deleted bitmap is
    // never still selected.
    if (old != nullptr) SelectObject(cache, old);
    auto bitmap = static_cast<HBITMAP>(GetPropA(window, kBitmapProperty));
    if (bitmap != nullptr) DeleteObject(bitmap);
    DeleteDC(cache);
    RemovePropA(window, kCacheDcProperty);
    RemovePropA(window, kBitmapProperty);
    RemovePropA(window, kOldBitmapProperty);
}

// Copies what lies under the control (the paint context's current content)
// into the control's cache context; gives that context, or null.
HDC TakeSnapshot(HWND window, HDC paint) {
    RECT outer;
    GetWindowRect(window, &outer);
    int width = outer.right - outer.left;
    int height = outer.bottom - outer.top;
    // The cache context lives across paints; only its bitmap is made anew each time, so it follows
    // the window's current size.
    auto cache = static_cast<HDC>(GetPropA(window, kCacheDcProperty));
    if (cache == nullptr) {
        cache = CreateCompatibleDC(paint);
        if (cache == nullptr) return nullptr;
        SetPropA(window, kCacheDcProperty, cache);
    }
    auto bitmap = static_cast<HBITMAP>(GetPropA(window, kBitmapProperty));
    if (bitmap != nullptr) {
        // Re-selecting the stored original frees the old bitmap for deletion.
        SelectObject(cache, GetPropA(window, kOldBitmapProperty));
        DeleteObject(bitmap);
        RemovePropA(window, kBitmapProperty);
    }
    bitmap = CreateCompatibleBitmap(paint, width, height);
    if (bitmap == nullptr) return cache;
    // SelectObject returns the context's original bitmap, which is kept for FreeSnapshot and the
    // next snapshot.
    SetPropA(window, kOldBitmapProperty, SelectObject(cache, bitmap));
    SetPropA(window, kBitmapProperty, bitmap);
    BitBlt(cache, 0, 0, width, height, paint, 0, 0, SRCCOPY);
    return cache;
}

// The row of a button's glyph in the sheet: ticked and disabled add their offsets.
int GlyphRow(HWND window) {
    int row = 0;
    // Any nonzero check state, including the indeterminate one, selects the ticked row.
    if (SendMessageA(window, BM_GETCHECK, 0, 0) != 0) row += kTickedRow;
    // For example, a ticked, disabled button reads row 52 + 39 = 91.
    if (!IsWindowEnabled(window)) row += kDisabledRowOffset;
    return row;
}

void DrawGlyph(HWND window, HDC target, int kind, const RECT& client) {
    // Centres the 13-pixel glyph vertically; a 20-pixel-high client area gives y = 3.
    int y = (client.bottom - kGlyphSize) / 2;
    int row = GlyphRow(window);
    if (kind == kKindCheckBox) {
        BitBlt(target, 0, y, kGlyphSize, kGlyphSize, glyphs.dc, kCheckBoxColumn, row, SRCCOPY);
    } else {
        // Radio glyphs skip pixels of kGlyphBackground, so the snapshot shows around the round
        // shape; check boxes are copied opaque.
        TransparentBlt(target, 0, y, kGlyphSize, kGlyphSize, glyphs.dc, kRadioColumn, row, kGlyphSize, kGlyphSize,
                       kGlyphBackground);
    }
}

void DrawControlText(HWND window, HDC target, RECT textRect, UINT format) {
    int length = GetWindowTextLengthA(window);
    if (length <= 0) return;
    // One extra byte holds the terminator; length then becomes the count actually copied.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    length = GetWindowTextA(window, &text[0], length + 1);
    SetBkMode(target, TRANSPARENT);
    // The colour is stored directly as the property's pointer-sized value, not as a handle.
    SetTextColor(target, static_cast<COLORREF>(reinterpret_cast<UINT_PTR>(GetPropA(window, kColorProperty))));
    HGDIOBJ oldFont = SelectObject(target, GetPropA(window, kFontProperty));
    DrawTextA(target, text.c_str(), length, &textRect, format);
    SelectObject(target, oldFont);
}

// Composes the control on its background snapshot off-screen and copies it
// to the screen in one step.
void ComposeControl(HWND window, HDC paint, HDC snapshot) {
    RECT client;
    GetClientRect(window, &client);
    HDC memory = CreateCompatibleDC(paint);
    // A failed allocation paints nothing, but the caller still ends the paint.
    HBITMAP canvas = CreateCompatibleBitmap(paint, client.right, client.bottom);
    if (memory == nullptr || canvas == nullptr) {
        if (canvas) DeleteObject(canvas);
        if (memory) DeleteDC(memory);
        return;
    }
    HGDIOBJ oldCanvas = SelectObject(memory, canvas);
    BitBlt(memory, 0, 0, client.right, client.bottom, snapshot, 0, 0, SRCCOPY);
    RECT textRect = client;
    UINT format = static_cast<UINT>(reinterpret_cast<UINT_PTR>(GetPropA(window, kFormatProperty)));
    int kind = static_cast<int>(reinterpret_cast<INT_PTR>(GetPropA(window, kTypeProperty)));
    // Glyphs need the sheet context; without it a check box or radio button is drawn like a label
    // with its stored format.
    if ((kind == kKindCheckBox || kind == kKindRadioButton) && glyphs.dc != nullptr) {
        DrawGlyph(window, memory, kind, client);
        // The text starts 2 pixels past the 13-pixel glyph, and the stored alignment is replaced
        // by left, centred, single line.
        textRect.left = 15;
        format = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
    }
    DrawControlText(window, memory, textRect, format);
    // The screen receives the finished picture in one copy, never a partly drawn one.
    BitBlt(paint, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    SelectObject(memory, oldCanvas);
    DeleteObject(canvas);
    DeleteDC(memory);
}

void PaintTransparent(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    HDC snapshot = TakeSnapshot(window, dc);
    if (snapshot != nullptr) ComposeControl(window, dc, snapshot);
    EndPaint(window, &paint);
}

// The original procedure is restored first, so messages sent during destruction no longer reach
// TransparentProc.
LRESULT OnTransparentDestroy(HWND window, WPARAM wParam, LPARAM lParam) {
    auto previous = reinterpret_cast<WNDPROC>(GetPropA(window, kProcProperty));
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    RemovePropA(window, kProcProperty);
    FreeSnapshot(window);
    auto font = static_cast<HFONT>(RemovePropA(window, kFontProperty));
    // The font is deleted only after the original procedure has finished its own WM_DESTROY
    // handling.
    LRESULT result = CallWindowProcA(previous, window, WM_DESTROY, wParam, lParam);
    if (font != nullptr) DeleteObject(font);
    return result;
}

void RefreshTransparent(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    HWND parent = GetParent(window);
    // Two points make one rectangle, converted from screen to parent client coordinates.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    // The parent repaints the background under the control; FALSE skips erasing.
    InvalidateRect(parent, &rect, FALSE);
    InvalidateRect(window, nullptr, FALSE);
}

}  // namespace

void InitTransparentControls() {
    // Freeing first lets a second call replace the context without leaking the first one.
    FreeGlyphContext();
    HDC screen = GetDC(nullptr);
    glyphs.dc = CreateCompatibleDC(screen);
    glyphs.sheet = SheetFromResource(screen);
    ReleaseDC(nullptr, screen);
    // previous is kept so that FreeGlyphContext can restore it before deleting the sheet.
    if (glyphs.dc != nullptr && glyphs.sheet != nullptr) glyphs.previous = SelectObject(glyphs.dc, glyphs.sheet);
}

// Static controls become labels, and class names starting with "Afx:" (compared case-sensitively)
// are framework windows. Buttons are sorted by their style's type bits, and every other class is
// refused.
int ControlKind(HWND window) {
    char name[256] = {};
    GetClassNameA(window, name, 255);
    if (lstrcmpiA(name, "Static") == 0) return kKindLabel;
    if (strncmp(name, "Afx:", 4) == 0) return kKindFrameworkWindow;
    if (lstrcmpiA(name, "Button") != 0) return kKindRefused;
    LONG style = GetWindowLongA(window, GWL_STYLE);
    LONG type = style & 0x1F;
    bool pushLike = (style & BS_PUSHLIKE) != 0;
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) return kKindPushButton;
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE) {
        // A push-like check box or radio button is treated as a push button, which
        // MakeControlTransparent refuses.
        return pushLike ? kKindPushButton : kKindCheckBox;
    }
    if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) return pushLike ? kKindPushButton : kKindRadioButton;
    // For example, type 7 gives 7 & 7 = 7, another button, while type 8 gives 0 and is refused.
    return (type & 7) != 0 ? kKindOtherButton : kKindRefused;
}

bool MakeControlTransparent(HWND window, int horizontal, int vertical, bool multiLine, COLORREF textColor,
                            int fontHeight, bool bold, bool underline, bool italic) {
    if (!IsWindow(window)) return false;
    int kind = ControlKind(window);
    // Only labels, check boxes, radio buttons and framework windows are accepted.
    if (kind == kKindRefused || kind == kKindPushButton || kind == kKindOtherButton) return false;
    SetPropA(window, kTypeProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(kind)));
    SetPropA(window, kFormatProperty,
             reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(DrawFormat(horizontal, vertical, multiLine))));
    HFONT font = CreateFontA(fontHeight == 0 ? 12 : fontHeight, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, italic, underline,
                             FALSE, GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH, "宋体");
    SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // A later call replaces the font: the one made before is no longer used.
    auto previousFont = static_cast<HFONT>(GetPropA(window, kFontProperty));
    SetPropA(window, kFontProperty, font);
    if (previousFont != nullptr) DeleteObject(previousFont);
    SetPropA(window, kColorProperty, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(textColor)));
    // The control is subclassed only once; later calls only update its properties. The property
    // keeps the procedure it replaced, which TransparentProc forwards to.
    if (GetPropA(window, kProcProperty) == nullptr) {
        LONG_PTR previous = SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TransparentProc));
        SetPropA(window, kProcProperty, reinterpret_cast<HANDLE>(previous));
    }
    ChangeStyle(window, GWL_STYLE, WS_CLIPSIBLINGS, 0);
    ChangeStyle(window, GWL_EXSTYLE, 0, WS_EX_TRANSPARENT);
    // With the parent no longer clipping its children, the parent's painting reaches the control's
    // area, and the snapshot copies it.
    ChangeStyle(GetParent(window), GWL_STYLE, WS_CLIPCHILDREN, 0);
    RefreshTransparent(window);
    return true;
}

LRESULT CALLBACK TransparentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        PaintTransparent(window);
        // Painting is handled entirely here; the original procedure never sees WM_PAINT.
        return 1;
    case WM_DESTROY:
        return OnTransparentDestroy(window, wParam, lParam);
    default:
        return CallWindowProcA(reinterpret_cast<WNDPROC>(GetPropA(window, kProcProperty)), window, message, wParam,
                               lParam);
    }
}
