// The process manager's configuration: "\Plugins\Varne_FPM.ini" in the
// program directory, read with the ANSI private-profile reader.
#pragma once
#include <winsock2.h>

#include <cstdint>
#include <vector>

#include "common/text.h"

// One configured FastCGI application and its listening socket.
struct FpmApplication {
    Text process;
    int32_t numberofprocess = 0;
    Text ip;
    int32_t port = 0;
    SOCKET socket = INVALID_SOCKET;
};

// The longest value read, in bytes.
constexpr int kFpmValueMax = 10239;

// The configuration file's path: the server's program directory (not the
// DLL's folder) followed by "\Plugins\Varne_FPM.ini".
Text FpmConfigPath();

// One value of the file. Leading bytes of 32 or below are skipped in the
// path, the section and the key; when any of them is then empty the value is
// the empty text, not the default.
Text ReadFpmValue(const Text& file, const Text& section, const Text& key, const Text& defaultValue);

// The names in the `applications` list: split at "," and kept as they are.
std::vector<Text> SplitApplicationNames(const Text& applications);

// The application of that section. Its `process` stays empty when the
// section has none; the socket is not opened.
FpmApplication ReadFpmApplication(const Text& file, const Text& section);
