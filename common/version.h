// The version of the Varne server: in its Server header, its usage text and
// the SERVER_SOFTWARE variable.
#pragma once

#define VARNE_VERSION "0.3.1"

constexpr const char kVersionNumber[] = VARNE_VERSION;
constexpr const char kVersionText[] = "Varne/" VARNE_VERSION;
