/*
 * Reads a header block: it gives the lines after the request line, splits a line into name and
 * value at ": ", and takes the lower-cased name that framing uses. It also tests whether a name is
 * an HTTP token.
 */
#include "http/header_lines.h"

#include <cstring>

std::vector<Text> HeaderLines(const Bytes& block) {
    std::vector<Text> lines = SplitBytes(block, "\r\n");
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
}

HeaderField ReadHeaderField(const Text& line) {
    std::vector<Text> pieces = SplitText(line, ": ");
    HeaderField field;
    field.pieces = pieces.size();
    if (pieces.size() >= 1) field.name = pieces[0];
    if (pieces.size() >= 2) field.value = pieces[1];
    return field;
}

Text FramingName(const Text& line) {
    size_t colon = line.find(':');
    return colon == Text::npos ? Text() : ToLowerText(line.substr(0, colon));
}

namespace {

bool IsTokenCharacter(unsigned char c) {
    // The c != 0 test is needed because strchr also finds the string's terminating NUL, which
    // would otherwise count as a token character.
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

}  // namespace

bool IsToken(const Text& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (!IsTokenCharacter(c)) return false;
    return true;
}
