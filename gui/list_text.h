// The lists held in the settings files (the plug-in list, the mapped
// extensions, the lines of the MIME table) and the checks on what goes into
// them. Texts are in the system's ANSI code page; no Windows calls here.
#ifndef VARNE_GUI_LIST_TEXT_H
#define VARNE_GUI_LIST_TEXT_H

#include <string>
#include <vector>

// The list with the part appended after a ",", or the part alone when the
// list is empty.
std::string AppendListPart(const std::string& list, const std::string& part);

// The list rebuilt from its parts without the first part that equals the
// given one exactly.
std::string RemoveFirstListPart(const std::string& list, const std::string& part);

// The server reads at most this many characters of a settings value and
// ignores the rest.
constexpr size_t kServerValueLimit = 127;
bool LongerThanServerReads(const std::string& value);

// A file extension that can be a key of an INI section and an item of the
// extension list: not empty; letters, digits (double-byte characters too)
// and the signs a file name may hold, but no blank, no "." (an extension is
// what follows a name's last dot), no "," (the list separator), no "="
// (the key's end) and no control character; and not starting with ";" (a
// comment line) or "[" (a section line).
bool IsValidExtensionKey(const std::string& extension);

// The extension list without every part that names the same key as the
// extension (INI keys are equal but for the case of ASCII letters).
std::string RemoveListedExtension(const std::string& list, const std::string& extension);

#endif
