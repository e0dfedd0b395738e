// PluginInfoWindow (插件信息): one plug-in's four texts.
#ifndef VARNE_GUI_PLUGIN_INFO_WINDOW_H
#define VARNE_GUI_PLUGIN_INFO_WINDOW_H

#include "gui_globals.h"

// Opens the window, not modal, owned by the main window.
void OpenPluginInfoWindow(const PluginRecord& plugin);

#endif
