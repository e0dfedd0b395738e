// Prints the system's ANSI code page.
#include <windows.h>

#include <cstdio>

int main() {
    printf("%u\n", GetACP());
    return 0;
}
