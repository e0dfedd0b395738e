/*
 * Scans each comma-separated Accept-Encoding element for gzip or x-gzip and reads its first q
 * parameter to reject a zero quality.
 */
#include "http/accept_encoding.h"

#include <vector>

namespace {

// A q-value of 0, 0., 0.0 ... (only zeros after the point) forbids the coding.
bool IsZeroQuality(const Text& value) {
    Text q = TrimBlanks(value);
    if (q.empty() || q[0] != '0') return false;
    if (q.size() == 1) return true;
    if (q[1] != '.') return false;
    // "0." and "0.000" count as zero; "0.5" does not.
    return q.find_first_not_of('0', 2) == Text::npos;
}

bool ElementAllowsGzip(const Text& element) {
    std::vector<Text> parts = SplitText(element, ";");
    if (parts.empty()) return false;
    Text coding = ToLowerText(TrimBlanks(parts[0]));
    if (coding != "gzip" && coding != "x-gzip") return false;
    for (size_t i = 1; i < parts.size(); ++i) {
        Text parameter = TrimBlanks(parts[i]);
        // Only the first q parameter of an element decides; "gzip;q=0, x-gzip" still allows gzip
        // through its second element.
        if (parameter.size() >= 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=')
            return !IsZeroQuality(parameter.substr(2));
    }
    return true;
}

}  // namespace

bool AcceptsGzip(const Text& acceptEncoding) {
    for (const Text& element : SplitText(acceptEncoding, ","))
        if (ElementAllowsGzip(element)) return true;
    return false;
}
