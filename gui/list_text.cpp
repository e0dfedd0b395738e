/*
 * Builds and edits comma-separated lists and checks extension keys, all on plain strings. The
 * removals split the list, drop parts and rejoin the rest with single commas through JoinList.
 */
#include "list_text.h"

#include "common/text.h"
#include "gui_text.h"

namespace {

std::string JoinList(const std::vector<std::string>& parts) {
    std::string list;
    for (size_t i = 0; i < parts.size(); ++i) list += (i == 0 ? "" : ",") + parts[i];
    return list;
}

bool IsRefusedInExtension(unsigned char c) {
    static const std::string refused = " .,=\\/:*?\"<>|";
    // DEL (0x7F) is refused along with every byte below 0x20.
    return c < 0x20 || c == 0x7F || refused.find(static_cast<char>(c)) != std::string::npos;
}

}  // namespace

std::string AppendListPart(const std::string& list, const std::string& part) {
    return list.empty() ? part : list + "," + part;
}

std::string RemoveFirstListPart(const std::string& list, const std::string& part) {
    std::vector<std::string> parts = SplitText(list, ",");
    for (auto it = parts.begin(); it != parts.end(); ++it) {
        // Only the first exact match goes: removing "a" from "a,b,a" gives "b,a".
        if (*it == part) {
            parts.erase(it);
            break;
        }
    }
    return JoinList(parts);
}

std::string RemoveListedExtension(const std::string& list, const std::string& extension) {
    std::vector<std::string> kept;
    for (const std::string& part : SplitText(list, ",")) {
        // Every match regardless of ASCII case goes: removing "php" from "PHP,php,js" gives "js".
        if (!SameTextIgnoringCase(part, extension)) kept.push_back(part);
    }
    return JoinList(kept);
}

bool LongerThanServerReads(const std::string& value) {
    return value.size() > kServerValueLimit;
}

bool IsValidExtensionKey(const std::string& extension) {
    if (extension.empty() || extension[0] == ';' || extension[0] == '[') return false;
    for (size_t i = 0; i < extension.size(); ++i) {
        auto c = static_cast<unsigned char>(extension[i]);
        if (IsGbkLeadByte(c)) {
            // A double-byte character needs its trail byte; the GBK
            // ideographic space is a blank.
            if (i + 1 >= extension.size() || (c == 0xA1 && static_cast<unsigned char>(extension[i + 1]) == 0xA1)) {
                return false;
            }
            ++i;
        } else if (c >= 0x80 || IsRefusedInExtension(c)) {
            return false;
        }
    }
    return true;
}
