/*
 * Decides whether gzip is acceptable from an Accept-Encoding header. The header is split into
 * comma-separated items and semicolon parameters. Codings are matched without regard to case, and
 * only a zero q value refuses.
 */
#include "accept_encoding.h"

#include <vector>

namespace {

Text Trim(const Text& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == Text::npos) return Text();
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A quality of zero is "0" optionally followed by "." and zeros.
bool IsZeroQuality(const Text& value) {
    if (value.empty() || value[0] != '0') return false;
    if (value.size() == 1) return true;
    // "0", "0." and "0.000" count as zero; "0.5" and "00" do not.
    return value[1] == '.' && value.find_first_not_of('0', 2) == Text::npos;
}

// The item's quality: true when it is not zero (an item without q accepts).
bool ItemAccepts(const std::vector<Text>& parts) {
    for (size_t i = 1; i < parts.size(); ++i) {
        Text parameter = ToLowerText(Trim(parts[i]));
        // Only the first q parameter counts, so "gzip;q=0;q=1" is refused.
        if (parameter.compare(0, 2, "q=") == 0) return !IsZeroQuality(Trim(parameter.substr(2)));
    }
    return true;
}

}  // namespace

bool AcceptsGzip(const Text& acceptEncoding) {
    bool gzipListed = false, gzipAccepted = false, starAccepted = false;
    for (const Text& item : SplitText(acceptEncoding, ",")) {
        std::vector<Text> parts = SplitText(item, ";");
        if (parts.empty()) continue;
        Text coding = ToLowerText(Trim(parts[0]));
        if (coding == "gzip" || coding == "x-gzip") {
            gzipListed = true;
            // Any gzip or x-gzip item with a nonzero quality wins, so "gzip;q=0, x-gzip" accepts.
            gzipAccepted = gzipAccepted || ItemAccepts(parts);
        } else if (coding == "*") {
            // A later "*" item overrides an earlier one.
            starAccepted = ItemAccepts(parts);
        }
    }
    // An explicit gzip entry decides even when "*" would accept: "gzip;q=0, *" gives false.
    return gzipListed ? gzipAccepted : starAccepted;
}
