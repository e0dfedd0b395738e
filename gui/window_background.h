// The main window's background picture, under the main window and its pages.
#ifndef VARNE_GUI_WINDOW_BACKGROUND_H
#define VARNE_GUI_WINDOW_BACKGROUND_H

#include <windows.h>

// The brush that paints the background picture in a device context of the
// given window, lined up with the main window's client area; text drawn
// there gets a transparent background.
HBRUSH BackgroundBrushFor(HWND window, HDC dc);

// WM_CTLCOLORDLG and WM_CTLCOLORSTATIC of the main window and its pages:
// the background brush for the dialog, labels and check boxes; other
// controls keep their own colours (null).
HBRUSH BackgroundForControl(HWND control, HDC dc);

#endif
