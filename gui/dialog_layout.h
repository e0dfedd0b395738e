// The resource templates give positions and sizes in pixels; a dialog maps
// its controls back to those pixels when it is created.
#ifndef VARNE_GUI_DIALOG_LAYOUT_H
#define VARNE_GUI_DIALOG_LAYOUT_H

#include <windows.h>

// Places every child of the dialog, and the dialog's client area, at the
// template's numbers taken as pixels. A top-level dialog is then given the
// outer size it was drawn with (outerWidth x outerHeight); a page keeps its
// client size.
void ApplyPixelLayout(HWND dialog, int outerWidth = 0, int outerHeight = 0);

#endif
