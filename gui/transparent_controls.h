// Standard controls (labels, check boxes, radio buttons) drawn transparently
// over whatever their parent shows behind them.
#ifndef VARNE_GUI_TRANSPARENT_CONTROLS_H
#define VARNE_GUI_TRANSPARENT_CONTROLS_H

#include <windows.h>

// Control kinds, from the class name and, for buttons, the style.
enum TransparentKind {
    kKindRefused = 0,
    kKindLabel = 1,
    kKindPushButton = 3,
    kKindOtherButton = 4,
    kKindCheckBox = 5,
    kKindRadioButton = 6,
    kKindFrameworkWindow = 99,
};

// Creates the glyph context with the embedded glyph sheet; a second call
// replaces the first one's context and sheet.
void InitTransparentControls();

int ControlKind(HWND window);

// Alignments: 0 left/top, 1 centre, 2 right/bottom. Font height 0 means 12.
bool MakeControlTransparent(HWND window, int horizontal = 0, int vertical = 0, bool multiLine = false,
                            COLORREF textColor = RGB(0, 0, 0), int fontHeight = 0, bool bold = false,
                            bool underline = false, bool italic = false);

LRESULT CALLBACK TransparentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#endif
