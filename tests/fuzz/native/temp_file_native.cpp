// The temporary file of the FastCGI reply body for the native fuzz build: the
// C library's tmpfile, removed when closed.
#include <cstdio>

#include "plugins/fastcgi/fcgi_temp_file.h"

TempFile OpenTempFile() { return std::tmpfile(); }

bool WriteTempFile(TempFile file, const char* bytes, size_t n) {
    FILE* f = static_cast<FILE*>(file);
    return std::fseek(f, 0, SEEK_END) == 0 && std::fwrite(bytes, 1, n, f) == n;
}

bool RewindTempFile(TempFile file) { return std::fseek(static_cast<FILE*>(file), 0, SEEK_SET) == 0; }

bool ReadTempFile(TempFile file, char* bytes, size_t n) { return std::fread(bytes, 1, n, static_cast<FILE*>(file)) == n; }

void CloseTempFile(TempFile file) { std::fclose(static_cast<FILE*>(file)); }
