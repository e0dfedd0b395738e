// Start-up of every role and the choice of the role by command-line switch.
#pragma once
#include "common/text.h"

// The first of "/?", "/v", "/daemon", "/worker", "/install", "/remove" that
// occurs anywhere in the command line, ignoring case; empty when none does.
Text FindSwitch(const Text& commandLine);
Text UsageText(const Text& computerName, const Text& programFileName);
// The program's build time as YYYY-MM-DD HH:MM:SS.
Text BuildDateText();

[[noreturn]] void StartupMain();
