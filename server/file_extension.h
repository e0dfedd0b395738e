// The extension of a file name: what follows its last ".".
#pragma once
#include "text.h"

// "html" when the name holds no "."; empty when it ends with ".". The letter
// case is kept.
Text FileExtension(const Text& name);
