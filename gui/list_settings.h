// The settings of "\Config\Varne.ini" that hold lists separated by ","
// (LoadedPlugins, reg_ext), as the pages extend them.
#ifndef VARNE_GUI_LIST_SETTINGS_H
#define VARNE_GUI_LIST_SETTINGS_H

#include <string>

// Appends the part to the list setting and writes it back. A failed write
// shows the OS error box and gives false. When the list grows past what the
// server reads, a warning under the title says that its tail is ignored.
bool AppendToListSetting(const std::string& section, const std::string& key, const std::string& part,
                         const std::string& title);

#endif
