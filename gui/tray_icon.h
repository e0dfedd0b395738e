// The main window's notification-area icon.
#ifndef VARNE_GUI_TRAY_ICON_H
#define VARNE_GUI_TRAY_ICON_H

#include <windows.h>

enum TrayImage { kTrayNone, kTrayStopped, kTrayRunning };

// Shows the image (adding the icon when none is shown, else changing it),
// or removes the icon for kTrayNone. The previous icon handle is destroyed.
void SetTrayIcon(TrayImage image);

// Tray events: 1 left button up, 2 left double-click, 3 right button up or
// context menu; 0 for every other mouse message.
enum TrayEvent { kTrayNoEvent = 0, kTrayClick = 1, kTrayDoubleClick = 2, kTrayMenu = 3 };
TrayEvent TrayEventOf(LPARAM mouseMessage);

#endif
