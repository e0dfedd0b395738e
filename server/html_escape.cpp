/*
 * Escapes the five HTML-special characters byte by byte and copies all other bytes unchanged.
 */
#include "html_escape.h"

Text EscapeHtml(const Text& text) {
    Text out;
    // The input size is a lower bound for the output size.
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
