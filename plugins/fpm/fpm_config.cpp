/*
 * Finds the process manager's INI file and reads single values and whole application sections from
 * it with GetPrivateProfileStringA. The application's process count, address and port have
 * defaults.
 */
#include "fpm_config.h"

#include <windows.h>

#include "common/program.h"

namespace {

Text SkipLeadingControls(const Text& text) {
    size_t start = 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) <= 32) ++start;
    return text.substr(start);
}

}  // namespace

Text FpmConfigPath() { return ProgramDirectory() + "\\Plugins\\Varne_FPM.ini"; }

Text ReadFpmValue(const Text& file, const Text& section, const Text& key, const Text& defaultValue) {
    Text path = SkipLeadingControls(file), sectionName = SkipLeadingControls(section), keyName = SkipLeadingControls(key);
    if (path.empty() || sectionName.empty() || keyName.empty()) return Text();
    std::vector<char> buffer(kFpmValueMax + 1);
    // The returned count excludes the terminating NUL, so the text ends there; a value longer than
    // kFpmValueMax is cut off by the API.
    DWORD n = GetPrivateProfileStringA(sectionName.c_str(), keyName.c_str(), defaultValue.c_str(), buffer.data(),
                                       static_cast<DWORD>(buffer.size()), path.c_str());
    return Text(buffer.data(), n);
}

std::vector<Text> SplitApplicationNames(const Text& applications) { return SplitText(applications, ","); }

FpmApplication ReadFpmApplication(const Text& file, const Text& section) {
    FpmApplication application;
    application.process = ReadFpmValue(file, section, "process", "");
    // The count and the port arrive as text and are converted; a missing key gives 5 processes and
    // port 9000.
    application.numberofprocess = TextToInt(ReadFpmValue(file, section, "numberofprocess", "5"));
    application.ip = ReadFpmValue(file, section, "ip", "127.0.0.1");
    application.port = TextToInt(ReadFpmValue(file, section, "port", "9000"));
    return application;
}
