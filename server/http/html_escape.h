// Texts put into HTML pages.
#pragma once
#include <utility>
#include <vector>

#include "common/text.h"

// &, <, >, " and ' as character references; every other byte stays, so the
// result keeps the text's encoding.
Text EscapeHtml(const Text& text);

// Replaces the placeholders in one pass over the pattern, so that replaced
// text is never searched again. At each position the longest matching
// placeholder wins.
Text FillPlaceholders(const Text& pattern, const std::vector<std::pair<Text, Text>>& values);
