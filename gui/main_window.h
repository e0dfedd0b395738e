// The main window VARNE_GUI_MAIN: its creation, its tab pages, hiding to
// the tray and its end.
#ifndef VARNE_GUI_MAIN_WINDOW_H
#define VARNE_GUI_MAIN_WINDOW_H

#include <windows.h>

#include "tray_icon.h"

// Registers the window classes and creates the main window (hidden; its
// start-up shows it). False when it could not be created.
bool CreateMainWindow();

// Shows the tab page of the index and brings its tab to the front.
void SelectPage(int index);

void HideToTray();
void OnTrayEvent(TrayEvent event);

// The start-up sequence, run once the main window exists.
void RunManagerStartup();

// The main window's subclass procedure (log-off and shutdown), put in
// place by SubclassMainWindow.
void SubclassMainWindow();
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void OnMainDestroyed();

// The About window (modal, owned by the main window).
void RegisterAboutWindowClass();
void OpenAboutWindow();
void CloseAboutWindow();

#endif
