#include "routing/path_join.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The length of the root up to the end of its last character that is not a separator.
size_t RootLengthWithoutTrailingSeparators(const Text& root) {
    size_t kept = 0;
    for (size_t i = 0; i < root.size();) {
        size_t width = IsGbkLeadByte(static_cast<unsigned char>(root[i])) && i + 1 < root.size() ? 2 : 1;
        if (width == 2 || !IsSeparator(root[i])) kept = i + width;
        i += width;
    }
    return kept;
}

}  // namespace

Text JoinRootAndPath(const Text& root, const Text& path) {
    size_t start = 0;
    while (start < path.size() && IsSeparator(path[start])) ++start;
    return root.substr(0, RootLengthWithoutTrailingSeparators(root)) + "\\" + path.substr(start);
}
