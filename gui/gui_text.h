// Text routines of the management program. Texts are in the system's ANSI
// code page (GBK for the built-in ones): a lead byte (0x81 to 0xFE) and the
// byte after it are one character. No Windows calls here.
#ifndef VARNE_GUI_TEXT_H
#define VARNE_GUI_TEXT_H

#include <cstdint>
#include <string>

// The text with every "#" replaced by the value.
std::string ReplaceHash(const std::string& text, const std::string& value);

// The text without leading and trailing spaces: the space and the GBK
// ideographic space A1 A1 (a tab stays).
std::string TrimSpaces(const std::string& text);

// Position of the last backslash that is a character of its own (not the
// trail byte of a double-byte character), or std::string::npos.
size_t LastBackslash(const std::string& path);

// True when the two texts are equal but for the case of ASCII letters; the
// bytes of double-byte characters are compared as they are.
bool SameTextIgnoringCase(const std::string& a, const std::string& b);

// True when the word occurs in the text starting on a character boundary,
// ASCII letters in any case; the bytes of double-byte characters are
// compared as they are (a trail byte never starts a match).
bool ContainsTextIgnoringCase(const std::string& text, const std::string& word);

// True when the name can be a site file's name (name + ".ini" in Hosts\):
// not empty, no \ / : * ? " < > | nor control characters, no leading dot,
// and not a device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9).
bool IsUsableSiteName(const std::string& name);

// "系统内存：" used " MB/" total " MB，使用率：" load "%": used is the memory in
// use in MiB rounded to the nearest hundredth (halves away from zero) with
// two decimals, total the whole MiB of physical memory.
std::string MemoryUsageText(uint64_t totalBytes, uint64_t availableBytes, unsigned loadPercent);

#endif
