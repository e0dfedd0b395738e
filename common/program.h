// Facts about the running program and its console.
#pragma once
#include "common/text.h"

// Folder of the running executable, without a trailing backslash.
Text ProgramDirectory();
// File name of the running executable.
Text ProgramFileName();
// The process's command line, its first 256 UTF-16 characters.
Text GetCommandLineText();
Text GetComputerNameText();
// Today's local date as year, month and day without leading zeros.
Text LogDateStamp();
// Writes the text to standard output unchanged, in pieces of at most 1024 bytes.
void WriteConsoleText(const Text& text);
// The command line that runs a program with one switch: the path in quotes,
// so that a path with blanks cannot be taken for a shorter program's name.
Text CommandLineFor(const Text& programPath, const Text& switchText);
// CommandLineFor this program (its directory, "\" and its file name).
Text SelfCommandLine(const Text& switchText);
