// The INI reader of common/ini_file.h for the native fuzz build, reading as
// the platform's private-profile reader does: lines end at LF (a CR before
// it dropped), ";" starts a comment line, section and key names match in any
// letter case, names and values lose their surrounding blanks, a value in
// matching quotes loses them, and the value is cut to 127 characters.
#include <fstream>
#include <iterator>
#include <string>

#include "common/code_page.h"
#include "common/ini_file.h"

namespace {

std::wstring Trim(const std::wstring& text) {
    size_t first = text.find_first_not_of(L" \t\r");
    if (first == std::wstring::npos) return std::wstring();
    return text.substr(first, text.find_last_not_of(L" \t\r") - first + 1);
}

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return text;
}

std::wstring Unquote(const std::wstring& value) {
    if (value.size() >= 2 && (value[0] == L'"' || value[0] == L'\'') && value.back() == value[0])
        return value.substr(1, value.size() - 2);
    return value;
}

// The value of the key in the section, or false when the file has none.
bool FindValue(const std::wstring& file, const std::wstring& section, const std::wstring& key, std::wstring& value) {
    bool inSection = false;
    size_t start = 0;
    while (start <= file.size()) {
        size_t end = file.find(L'\n', start);
        if (end == std::wstring::npos) end = file.size();
        std::wstring line = Trim(file.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == L';') continue;
        if (line[0] == L'[') {
            size_t close = line.find(L']');
            inSection = Lower(Trim(line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1))) ==
                        Lower(section);
            continue;
        }
        if (!inSection) continue;
        size_t equals = line.find(L'=');
        if (Lower(Trim(line.substr(0, equals))) != Lower(key)) continue;
        value = equals == std::wstring::npos ? std::wstring() : Unquote(Trim(line.substr(equals + 1)));
        return true;
    }
    return false;
}

}  // namespace

Text ReadIniValue(const Text& file, const Text& section, const Text& key, const Text& defaultValue) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::wstring value;
    std::wstring wantedSection = Trim(ToWide(section)), wantedKey = Trim(ToWide(key));
    if (wantedSection.empty() || wantedKey.empty() || !FindValue(ToWide(bytes), wantedSection, wantedKey, value))
        value = ToWide(defaultValue);
    if (value.size() > static_cast<size_t>(kIniValueMax)) value.resize(kIniValueMax);
    return FromWide(value);
}
