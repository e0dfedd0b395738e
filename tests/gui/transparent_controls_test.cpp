// Transparent controls on real windows: which controls are taken, what a
// transparent control carries, and a second call on one control. Creates
// windows, so it runs on a display (tests/gui/test_gui_main_window.py).
#include "transparent_controls.h"

#include "gui_ids.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Each test gets a hidden popup parent with WS_CLIPCHILDREN, so the tests can check whether making
// a child transparent clears that style.
class TransparentControls : public testing::Test {
protected:
    void SetUp() override {
        // A class under the framework-style name is registered with DefWindowProcA so that Child
        // can create one. The result is not checked, since later tests register it again in the
        // same process and that call fails harmlessly.
        WNDCLASSA framework = {};
        framework.lpfnWndProc = DefWindowProcA;
        framework.hInstance = GetModuleHandleA(nullptr);
        framework.lpszClassName = "Afx:400000:8";
        RegisterClassA(&framework);
        parent_ = CreateWindowExA(0, "Static", "", WS_POPUP | WS_CLIPCHILDREN, 0, 0, 300, 200, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
    }
    void TearDown() override { DestroyWindow(parent_); }

    // Every child is 120 by 20 at (10, 10) and carries WS_CLIPSIBLINGS, so a test can see the
    // transparent conversion remove it.
    HWND Child(const char* windowClass, DWORD style) {
        return CreateWindowExA(0, windowClass, "text", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, 10, 10, 120, 20,
                               parent_, nullptr, nullptr, nullptr);
    }

    HWND parent_ = nullptr;
};

TEST_F(TransparentControls, KindsFollowClassAndButtonStyle) {
    // The list view and progress classes exist for CreateWindowExA only after common controls are
    // initialised.
    InitCommonControls();
    struct Case {
        const char* windowClass;
        DWORD style;
        int kind;
    } cases[] = {
        {"Static", SS_LEFT, kKindLabel},
        {"Button", BS_PUSHBUTTON, kKindPushButton},
        {"Button", BS_DEFPUSHBUTTON, kKindPushButton},
        {"Button", BS_CHECKBOX, kKindCheckBox},
        {"Button", BS_AUTOCHECKBOX, kKindCheckBox},
        {"Button", BS_3STATE, kKindCheckBox},
        {"Button", BS_AUTO3STATE, kKindCheckBox},
        {"Button", BS_RADIOBUTTON, kKindRadioButton},
        {"Button", BS_AUTORADIOBUTTON, kKindRadioButton},
        {"Button", BS_AUTOCHECKBOX | BS_PUSHLIKE, kKindPushButton},
        {"Button", BS_AUTORADIOBUTTON | BS_PUSHLIKE, kKindPushButton},
        {"Button", BS_GROUPBOX, kKindOtherButton},
        {"Button", BS_OWNERDRAW, kKindOtherButton},
        {"ComboBox", CBS_DROPDOWNLIST, kKindRefused},
        {"SysListView32", 0, kKindRefused},
        {"msctls_progress32", 0, kKindRefused},
        {"Edit", 0, kKindRefused},
        {"Afx:400000:8", 0, kKindFrameworkWindow},
    };
    for (const Case& c : cases) {
        HWND control = Child(c.windowClass, c.style);
        ASSERT_NE(control, nullptr) << c.windowClass;
        EXPECT_EQ(ControlKind(control), c.kind) << c.windowClass << " style " << c.style;
        // Only labels, check boxes, radio buttons and framework windows are taken. Push buttons,
        // including push-like check boxes and radios, other buttons and the refused classes are
        // not.
        bool taken = c.kind == kKindLabel || c.kind == kKindCheckBox || c.kind == kKindRadioButton ||
                     c.kind == kKindFrameworkWindow;
        EXPECT_EQ(MakeControlTransparent(control), taken) << c.windowClass << " style " << c.style;
        // The procedure property exists exactly when the control was taken, so a refused control
        // is left unsubclassed.
        EXPECT_EQ(GetPropA(control, "ZoretTranSparentProc") != nullptr, taken) << c.windowClass;
        DestroyWindow(control);
    }
}

TEST_F(TransparentControls, RefusedControlsAndNonWindowsStayAsTheyWere) {
    HWND button = Child("Button", BS_PUSHBUTTON);
    LONG_PTR style = GetWindowLongPtrA(button, GWL_STYLE);
    EXPECT_FALSE(MakeControlTransparent(button));
    EXPECT_EQ(GetWindowLongPtrA(button, GWL_STYLE), style);
    EXPECT_EQ(GetPropA(button, "ZoretTranSparentType"), nullptr);
    EXPECT_NE(GetWindowLongPtrA(parent_, GWL_STYLE) & WS_CLIPCHILDREN, 0);
    DestroyWindow(button);
    // A destroyed handle and a null handle are both turned down with false.
    EXPECT_FALSE(MakeControlTransparent(button));
    EXPECT_FALSE(MakeControlTransparent(nullptr));
}

TEST_F(TransparentControls, ACheckBoxCarriesItsLookAndASecondCallSubclassesOnce) {
    HWND box = Child("Button", BS_AUTOCHECKBOX);
    // Alignment 1, 2 and word wrap true come back below as DT_CENTER | DT_BOTTOM | DT_WORDBREAK.
    // The font is created 16 high, bold and GB2312, and it is also set on the control through
    // WM_SETFONT-visible state.
    ASSERT_TRUE(MakeControlTransparent(box, 1, 2, true, RGB(1, 2, 3), 16, true));
    EXPECT_EQ(reinterpret_cast<INT_PTR>(GetPropA(box, "ZoretTranSparentType")), kKindCheckBox);
    EXPECT_EQ(reinterpret_cast<UINT_PTR>(GetPropA(box, "ZoretTranSparent_DrawFormat")),
              static_cast<UINT_PTR>(DT_CENTER | DT_BOTTOM | DT_WORDBREAK));
    EXPECT_EQ(reinterpret_cast<UINT_PTR>(GetPropA(box, "ZoretTranSparent_TextColor")), RGB(1, 2, 3));
    auto font = static_cast<HFONT>(GetPropA(box, "ZoretTranSparent_hFont"));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(box, WM_GETFONT, 0, 0)), font);
    LOGFONTA look = {};
    ASSERT_EQ(GetObjectA(font, sizeof look, &look), static_cast<int>(sizeof look));
    EXPECT_EQ(look.lfHeight, 16);
    EXPECT_EQ(look.lfWeight, FW_BOLD);
    EXPECT_EQ(look.lfCharSet, GB2312_CHARSET);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(box, GWLP_WNDPROC)), TransparentProc);
    EXPECT_NE(GetWindowLongPtrA(box, GWL_EXSTYLE) & WS_EX_TRANSPARENT, 0);
    EXPECT_EQ(GetWindowLongPtrA(box, GWL_STYLE) & WS_CLIPSIBLINGS, 0);
    EXPECT_EQ(GetWindowLongPtrA(parent_, GWL_STYLE) & WS_CLIPCHILDREN, 0);
    // The stored procedure is kept so the second call can be shown not to overwrite it.
    HANDLE previous = GetPropA(box, "ZoretTranSparentProc");

    // The second call keeps the first subclassing; its look applies, and the
    // first call's font is released.
    ASSERT_TRUE(MakeControlTransparent(box, 0, 0, false, RGB(9, 9, 9), 0));
    EXPECT_EQ(GetPropA(box, "ZoretTranSparentProc"), previous);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(box, GWLP_WNDPROC)), TransparentProc);
    EXPECT_EQ(reinterpret_cast<UINT_PTR>(GetPropA(box, "ZoretTranSparent_DrawFormat")),
              static_cast<UINT_PTR>(DT_SINGLELINE));
    EXPECT_EQ(reinterpret_cast<UINT_PTR>(GetPropA(box, "ZoretTranSparent_TextColor")), RGB(9, 9, 9));
    // GetObjectA returns 0 once the first call's font has been deleted.
    EXPECT_EQ(GetObjectA(font, sizeof look, &look), 0) << "the first font is deleted";
    auto second = static_cast<HFONT>(GetPropA(box, "ZoretTranSparent_hFont"));
    ASSERT_EQ(GetObjectA(second, sizeof look, &look), static_cast<int>(sizeof look));
    EXPECT_EQ(look.lfHeight, 12) << "height 0 means 12";
    // A paint draws; a destroyed control gives back its procedure first.
    UpdateWindow(box);
    DestroyWindow(box);
}

// Passes as long as initialising twice, then painting a checked radio button through both the
// parent and the control, completes without failing.
TEST_F(TransparentControls, InitialisingTwiceKeepsWorking) {
    InitTransparentControls();
    InitTransparentControls();
    HWND box = Child("Button", BS_AUTORADIOBUTTON);
    ASSERT_TRUE(MakeControlTransparent(box));
    SendMessageA(box, BM_SETCHECK, BST_CHECKED, 0);
    UpdateWindow(parent_);
    UpdateWindow(box);
    DestroyWindow(box);
}

// The embedded glyph sheet's pixel (x, y) from the top, as a COLORREF.
COLORREF SheetPixel(int x, int y) {
    // The sheet is read as a bitmap file: the info header follows the file header, and bfOffBits
    // points at the pixels.
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(IDR_GLYPH_SHEET), MAKEINTRESOURCEA(10));
    auto* file = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
    auto* info = reinterpret_cast<const BITMAPINFOHEADER*>(file + sizeof(BITMAPFILEHEADER));
    const BYTE* bits = file + reinterpret_cast<const BITMAPFILEHEADER*>(file)->bfOffBits;
    // Each row of 24-bit pixels is padded to a multiple of four bytes, so a width of 13 would give
    // 39 bytes rounded up to 40.
    int stride = (info->biWidth * 3 + 3) & ~3;
    // Rows are stored bottom-up, so row y from the top is stored at biHeight - 1 - y. Each pixel
    // is in blue, green, red order, which the RGB call reverses.
    const BYTE* pixel = bits + (info->biHeight - 1 - y) * stride + x * 3;
    return RGB(pixel[2], pixel[1], pixel[0]);
}

TEST_F(TransparentControls, GlyphsFollowTheCheckAndEnabledState) {
    InitTransparentControls();
    // The parent is shown, because the check reads the painted pixels back through the control's
    // DC.
    SetWindowPos(parent_, HWND_TOP, 0, 0, 300, 200, SWP_SHOWWINDOW);
    struct Case {
        DWORD style;
        int check;
        bool enabled;
        int row;
    } cases[] = {
        {BS_AUTOCHECKBOX, BST_UNCHECKED, true, 0},
        {BS_AUTOCHECKBOX, BST_CHECKED, true, 52},
        {BS_AUTOCHECKBOX, BST_UNCHECKED, false, 39},
        {BS_AUTOCHECKBOX, BST_CHECKED, false, 91},
        {BS_AUTO3STATE, BST_INDETERMINATE, true, 52},
    };
    for (const Case& c : cases) {
        // No text: only the glyph, vertically centred (y 3 in 20 pixels).
        HWND box = CreateWindowExA(0, "Button", "", WS_CHILD | WS_VISIBLE | c.style, 10, 10, 120, 20, parent_, nullptr,
                                   nullptr, nullptr);
        ASSERT_TRUE(MakeControlTransparent(box));
        SendMessageA(box, BM_SETCHECK, c.check, 0);
        EnableWindow(box, c.enabled);
        RedrawWindow(parent_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        HDC dc = GetDC(box);
        int wrong = 0;
        // The whole 13 by 13 glyph must match the sheet pixel for pixel. The count of mismatches
        // makes a failure show how far off the drawing is.
        for (int y = 0; y < 13; ++y) {
            for (int x = 0; x < 13; ++x) wrong += GetPixel(dc, x, 3 + y) != SheetPixel(x, c.row + y);
        }
        ReleaseDC(box, dc);
        EXPECT_EQ(wrong, 0) << "glyph row " << c.row;
        DestroyWindow(box);
    }
}

}  // namespace
