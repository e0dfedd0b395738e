// Texts put into HTML pages.
#pragma once
#include "text.h"

// &, <, >, " and ' as character references; every other byte stays, so the
// result keeps the text's encoding.
Text EscapeHtml(const Text& text);
