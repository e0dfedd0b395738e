/*
 * Decodes a request target into parts and judges the decoded path. PercentDecode and Utf8ToAnsi
 * give the path that SplitRequestUri splits into a backslash directory, file name and query.
 * CheckRequestPath walks the same text name by name through CheckName, and a GBK lead byte with
 * the byte after it is one character there.
 */
#include "http/request_uri.h"

#include <vector>

#include "common/utf8_text.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

Text BeforeFirst(const Text& text, char mark) { return text.substr(0, text.find(mark)); }

// One name of the path: the bytes between two separators.
PathVerdict CheckName(const Text& name) {
    // "..", and names such as ".. " or "..." that the file system trims to dots.
    size_t kept = name.find_last_not_of(". ");
    // A name made only of dots and blanks, such as "..", ". " or a final ".", is forbidden.
    if (kept == Text::npos || name.find_first_not_of('.') > kept) return PathVerdict::kForbidden;
    // No code page uses ":" or a control byte as the second byte of a character.
    for (unsigned char c : name)
        if (c == ':' || IsControlByte(c)) return PathVerdict::kForbidden;
    char lastSingle = '\0';
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = name[i];
        // A lead byte with a byte after it skips that byte, so a trail byte equal to "\" is not
        // forbidden; a lead byte at the very end counts as a single byte.
        if (IsGbkLeadByte(c) && i + 1 < name.size()) {
            lastSingle = '\0';
            ++i;
            continue;
        }
        if (c == '\\') return PathVerdict::kForbidden;
        lastSingle = static_cast<char>(c);
    }
    // Only a last single-byte "." or blank makes an alias: "a." is kAlias and "a.txt" is kSafe.
    return lastSingle == '.' || lastSingle == ' ' ? PathVerdict::kAlias : PathVerdict::kSafe;
}

}  // namespace

Text PercentDecode(const Text& text) {
    Text out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A "%" counts only when two bytes follow it: "%41" becomes "A", while a trailing "%4" or
        // a "%zz" is copied as it stands.
        int high = text[i] == '%' && i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        if (text[i] != '%' || low < 0) {
            out += text[i];
            continue;
        }
        char byte = static_cast<char>(high * 16 + low);
        if (byte != '\0') out += byte;
        i += 2;
    }
    return out;
}

Text DecodeRequestPath(const Text& uri) { return Utf8ToAnsi(PercentDecode(BeforeFirst(uri, '?'))); }

bool SplitRequestUri(const Text& uri, RequestUriParts& parts) {
    Text path = DecodeRequestPath(uri);
    if (path.empty() || path[0] != '/') return false;
    size_t mark = uri.find('?');
    Text rawQuery = mark == Text::npos ? Text() : uri.substr(mark + 1);
    int slash = FindTextReverse(path, "/", 0, false, false);
    Text directory = ReplaceText(path.substr(0, slash), "/", "\\");
    while (FindText(directory, "..\\") > 0) directory = ReplaceText(directory, "..\\", ".\\");
    while (FindText(directory, "\\\\") > 0) directory = ReplaceText(directory, "\\\\", "\\");
    parts.directory = directory;
    parts.fileName = path.substr(slash);
    parts.query = BeforeFirst(Utf8ToAnsi(PercentDecode(rawQuery)), '?');
    parts.rawQuery = rawQuery;
    return true;
}

PathVerdict CheckRequestPath(const Text& decodedPath) {
    PathVerdict verdict = PathVerdict::kSafe;
    size_t nameStart = 0;
    for (size_t i = 0; i <= decodedPath.size(); ++i) {
        bool end = i == decodedPath.size();
        // The byte after a lead byte is never taken as a separator.
        if (!end && IsGbkLeadByte(decodedPath[i]) && i + 1 < decodedPath.size()) {
            ++i;
            continue;
        }
        if (!end && decodedPath[i] != '/') continue;
        const Text name = decodedPath.substr(nameStart, i - nameStart);
        // "." followed by "/" is the folder itself, resolved like the rest of the path.
        if (!name.empty() && !(name == "." && !end)) {
            PathVerdict nameVerdict = CheckName(name);
            // A forbidden name ends the walk at once; an alias is only remembered, because a later
            // name may still be forbidden.
            if (nameVerdict == PathVerdict::kForbidden) return nameVerdict;
            if (nameVerdict == PathVerdict::kAlias) verdict = nameVerdict;
        }
        nameStart = i + 1;
    }
    return verdict;
}
