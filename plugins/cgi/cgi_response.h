// What the CGI plug-in makes of a program's command line, of the request's
// Content-Length and of the program's output: pure text work, no I/O.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "common/text.h"

// The folder of the program that a command line starts, up to and including
// its last "\" or "/"; empty when the program is named without a folder. The
// program is the quoted part; unquoted, as the system reads it, the shortest
// run of blank-separated words that names a file, else the first word.
Text CgiWorkingDirectory(const Text& commandLine, const std::function<bool(const Text&)>& isFile);

// A Content-Length value as a body length: only a plain decimal number
// (blanks around it allowed) counts; anything else, a sign included, is false.
bool ParseContentLength(const Text& value, int64_t* length);

// The end of the program's header in its whole output: the first empty line,
// whose line ends may be "\r\n" or "\n". False when the output has none.
bool FindCgiHeaderEnd(const char* output, size_t size, size_t* headerLength, size_t* bodyStart);

// The program's header made ready for the server: lines joined by "\r\n", the
// blank after the first colon repaired, the program's own Content-Length lines
// left out, and a Location without a Status made a "302 Found".
Text NormaliseCgiHeader(const Bytes& rawHeader);

// The header block handed to the server: the reply's length, then the header.
Bytes BuildCgiHeaderBlock(uint64_t bodyLength, const Text& header);
