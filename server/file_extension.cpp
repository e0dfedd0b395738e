#include "file_extension.h"

Text FileExtension(const Text& name) {
    // A negative position from the search means the name has no dot.
    int dot = FindTextReverse(name, ".", 0, false, true);
    return dot < 0 ? Text("html") : name.substr(static_cast<size_t>(dot));
}
