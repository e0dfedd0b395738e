/*
 * Reads a comma-separated INI setting, appends the part and writes it back. When the value grows
 * past the server's limit, it only warns: the write stands and true is returned.
 */
#include "list_settings.h"

#include "gui_globals.h"
#include "gui_shared.h"
#include "list_text.h"

bool AppendToListSetting(const std::string& section, const std::string& key, const std::string& part,
                         const std::string& title) {
    std::string list = AppendListPart(ReadIniText(section, key, "", ConfigPath), part);
    if (!WriteIniText(section, key, list, ConfigPath)) return false;
    if (LongerThanServerReads(list)) {
        ShowMessage(key + " 的值已有 " + std::to_string(list.size()) + " 个字符，服务器只读取前 " +
                        std::to_string(kServerValueLimit) + " 个字符，超出部分列出的项目不会生效。",
                    kWarningBox, title);
    }
    return true;
}
