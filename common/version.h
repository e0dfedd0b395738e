// The version of Varne: in the server's Server header, its usage text and
// the SERVER_SOFTWARE variable, and in the management program's label and
// version resource.
#pragma once

#define VARNE_VERSION "0.3.1"
#define VARNE_VERSION_NUMBERS 0, 3, 1, 0

#ifndef RC_INVOKED
constexpr const char kVersionNumber[] = VARNE_VERSION;
constexpr const char kVersionText[] = "Varne/" VARNE_VERSION;
#endif
