/*
 * Builds HTML-safe text. EscapeHtml replaces the five markup characters. FillPlaceholders walks a
 * pattern once and substitutes the longest key that starts at each position.
 */
#include "http/html_escape.h"

Text EscapeHtml(const Text& text) {
    Text out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

Text FillPlaceholders(const Text& pattern, const std::vector<std::pair<Text, Text>>& values) {
    Text out;
    size_t i = 0;
    while (i < pattern.size()) {
        const std::pair<Text, Text>* match = nullptr;
        for (const auto& value : values)
            if (pattern.compare(i, value.first.size(), value.first) == 0 &&
                (match == nullptr || value.first.size() > match->first.size()))
                match = &value;
        // An empty key matches at every position but is never substituted; the byte at i is
        // copied, so the loop still advances.
        if (match != nullptr && !match->first.empty()) {
            out += match->second;
            i += match->first.size();
        } else {
            out += pattern[i++];
        }
    }
    return out;
}
