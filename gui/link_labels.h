// Transparent labels of the main window that act as links: a press shows
// them in their pressed colour and size, a release over them clicks them.
#ifndef VARNE_GUI_LINK_LABELS_H
#define VARNE_GUI_LINK_LABELS_H

#include <windows.h>

// Gives the four link labels (使用帮助, the credit, 立即更新, 新版内容)
// their normal look and their press and release handling.
void InitLinkLabels();

// Restores the normal look of all four labels, or of the 更新 page's two.
void ResetLinkLabels();
void ResetUpdateLinkLabels();

// A mouse-button release over the control resets all four link labels
// (allLinks) or the 更新 page's two.
void ResetLinksOnMouseUp(HWND control, bool allLinks);

#endif
