// The Internet Explorer browser-emulation value of this program's own
// executable, which the update window's embedded browser reads. Only a value
// that this run of the program created is deleted again: a value that was
// there before the program ran belongs to someone else.
#include "gui_text.h"
#include "pages.h"

namespace {

const char kEmulationKey[] =
    "SOFTWARE\\Microsoft\\Internet Explorer\\MAIN\\FeatureControl\\FEATURE_BROWSER_EMULATION";
const DWORD kEmulationMode = 11000;

bool createdByThisRun = false;

std::string ProgramFileName() {
    char path[MAX_PATH * 2] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string text = path;
    size_t slash = LastBackslash(text);
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

void SetBrowserEmulation() {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kEmulationKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        return;
    }
    std::string name = ProgramFileName();
    if (RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_FILE_NOT_FOUND) {
        createdByThisRun = RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kEmulationMode),
                                          sizeof kEmulationMode) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
}

void DeleteBrowserEmulation() {
    if (!createdByThisRun) return;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEmulationKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    if (RegDeleteValueA(key, ProgramFileName().c_str()) == ERROR_SUCCESS) createdByThisRun = false;
    RegCloseKey(key);
}
