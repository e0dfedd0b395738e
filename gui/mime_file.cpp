/*
 * Classifies the bytes of the MIME table file by whether the server could read them, and pulls the
 * extension=type pairs out of a readable one. ShapeOfMimeFile tests the cases in order: no bytes,
 * the UTF-8 signature, the first CR LF line, then any later non-empty line. ServerReadsMimeFile
 * and MimeFileProblem work from that result, and the MIME editor uses them to choose between
 * writing a key and replacing the file.
 */
#include "mime_file.h"

#include "common/text.h"

namespace {

const char kMimeSection[] = "[MimeTypes]";

}  // namespace

MimeFileShape ShapeOfMimeFile(const std::string& bytes) {
    if (bytes.empty()) return MimeFileShape::kEmpty;
    // Only the first three bytes are compared; a file shorter than three bytes simply does not
    // match.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return MimeFileShape::kByteOrderMark;
    std::vector<std::string> lines = SplitText(bytes, "\r\n");
    if (lines.empty() || lines[0] != kMimeSection) {
        // For example, "[MimeTypes]\n.a=b" has no CR LF, so the whole text is the first line and
        // fails the test; it is then reported as kLfLineEnds, not as a wrong first line.
        bool lfOnly = bytes.find('\n') != std::string::npos && bytes.find("\r\n") == std::string::npos;
        return lfOnly ? MimeFileShape::kLfLineEnds : MimeFileShape::kWrongFirstLine;
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        // Any non-empty later line makes the file loadable, even one without "=", which
        // MimeLinesOf then leaves out.
        if (!lines[i].empty()) return MimeFileShape::kLoadable;
    }
    return MimeFileShape::kSectionOnly;
}

std::vector<MimeLine> MimeLinesOf(const std::string& bytes) {
    std::vector<MimeLine> entries;
    std::vector<std::string> lines = SplitText(bytes, "\r\n");
    for (size_t i = 1; i < lines.size(); ++i) {
        // A line with a second "=" splits into more than two parts and is skipped, as is a line
        // without "=".
        std::vector<std::string> parts = SplitText(lines[i], "=");
        if (parts.size() == 2) entries.push_back({parts[0], parts[1]});
    }
    return entries;
}

bool ServerReadsMimeFile(MimeFileShape shape) {
    // The shapes that can be written by key without losing the file's lines; the three others need
    // the file replaced.
    return shape == MimeFileShape::kEmpty || shape == MimeFileShape::kSectionOnly || shape == MimeFileShape::kLoadable;
}

std::string MimeFileProblem(MimeFileShape shape) {
    switch (shape) {
    case MimeFileShape::kByteOrderMark:
        return "文件以 UTF-8 签名 (BOM) 开头。";
    case MimeFileShape::kLfLineEnds:
        return "文件的行以 LF 结尾，而不是 CR LF。";
    case MimeFileShape::kWrongFirstLine:
        return "文件的第一行不是 [MimeTypes]。";
    default:
        return "";
    }
}
