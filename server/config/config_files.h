// Reading the configuration files into table entries: the lines of
// "\Config\MimeTypes.ini", a site file's [VirtualHost] values and the
// [Handler] values of the settings file. No logging and no tables: the
// loaders in config_tables report and keep what these read.
#pragma once
#include <vector>

#include "common/text.h"
#include "config/config_tables.h"

// Appends an entry for every "extension=type" line (a line ends at CR LF and
// counts up to its first NUL; lines without exactly one "=" are passed over).
// False, adding nothing, when the first line is not "[MimeTypes]"; an empty
// file adds nothing and is true.
bool ReadMimeTypeLines(const Bytes& file, MimeTable& table);

// Fills the entry from a site file. Returns the first required key (host,
// doc_root, default_pages) whose value is empty, or the empty text when the
// entry is complete; run_level defaults to "static".
Text ReadSiteFile(const Text& path, VirtualHostEntry& entry);

// The extensions of reg_ext (separated by ",") that name a plug-in; each that
// names none goes to `unnamed`.
std::vector<HandlerEntry> ReadHandlerEntries(const Text& settingsFile, std::vector<Text>& unnamed);
