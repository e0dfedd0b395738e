// The MIME table file, "\Config\MimeTypes.ini", read as the server reads
// it: CR LF lines, a first line "[MimeTypes]", then one "extension=type"
// line per entry. No Windows calls here.
#ifndef VARNE_GUI_MIME_FILE_H
#define VARNE_GUI_MIME_FILE_H

#include <string>
#include <vector>

// How a MIME table file looks to the server, which reads it only when its
// first CR LF line is exactly "[MimeTypes]".
enum class MimeFileShape {
    kEmpty,            // missing or without bytes
    kSectionOnly,      // the section line and nothing else but empty lines
    kLoadable,         // the section line, then further lines
    kByteOrderMark,    // starts with the UTF-8 signature
    kLfLineEnds,       // lines end with LF alone
    kWrongFirstLine,   // any other first line
};
MimeFileShape ShapeOfMimeFile(const std::string& bytes);

// One entry per line after the first that splits at "=" into exactly two
// parts, in file order. Only for a loadable file.
struct MimeLine {
    std::string extension, type;
};
std::vector<MimeLine> MimeLinesOf(const std::string& bytes);

// True for the shapes the server reads (an empty file reads as no entry).
bool ServerReadsMimeFile(MimeFileShape shape);

// Why the server cannot read a file of that shape (empty for the others).
std::string MimeFileProblem(MimeFileShape shape);

#endif
