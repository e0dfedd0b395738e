// Conversions between the system's ANSI code page and UTF-16.
#pragma once
#include <string>

#include "common/text.h"

std::wstring ToWide(const Text& text);
// Characters that the code page lacks are not best-fit mapped; the result ends
// at the first NUL.
Text FromWide(const std::wstring& wide);
Text FromWide(const wchar_t* wide, size_t length);
