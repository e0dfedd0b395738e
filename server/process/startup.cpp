/*
 * Picks the process's role from a command-line switch after it has loaded the settings and opened
 * the logs. StartupMain reads the computer name and the allocation granularity. It reads the
 * settings early enough to decide whether the access log opens, then opens the logs and finishes
 * the settings with the granularity. Last it hands the switch to ActOnSwitch, which ends the
 * process on every path: install, remove, service dispatcher, worker, version or usage.
 */
#include "process/startup.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "common/program.h"
#include "common/version.h"
#include "process/error_log.h"
#include "process/exit_codes.h"
#include "process/globals.h"
#include "process/roles.h"

namespace {

// FindSwitch tries these in this order, so the earlier entry wins when a command line holds two:
// "/install /v" yields "/v".
const char* const kSwitches[] = {"/?", "/v", "/daemon", "/worker", "/install", "/remove"};

const char* const kUsageTemplate =
    "%n/%v, %h\r\n%c\r\n\r\nUsage:  %f [options]\r\n\t/?\t\t\tPrint this screen.\r\n"
    "\t/install\t\tInstall %n as a service.\r\n\t/remove\t\t\tRemove %n service.\r\n\t/v\t\t\tPrint %n version.";

const char* const kNoticeLines = "Copyright (C) 2026 The Varne developers.\r\nA small HTTP/1.1 server for Windows.";

[[noreturn]] void EndProcess(unsigned code) { ExitProcess(code); }

uint32_t ReadAllocationGranularity() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwAllocationGranularity;
}

void OpenLogs() {
    Text dir = ProgramDirectory();
    if (g_settings.WriteAccessLog)
        g_accessLog.Open(dir + "\\WebLogs\\Access_" + LogDateStamp() + ".log", kOpenAppendCreate, kShareReadWrite);
    g_errorLog.Open(dir + "\\error.log", kOpenAppendCreate, kShareReadWrite);
}

[[noreturn]] void RunInstallOrRemove(bool (*action)(), const char* success, const char* failure, unsigned failCode) {
    if (action()) {
        WriteConsoleText(success);
        EndProcess(kExitNormal);
    }
    // GetLastError is read straight after the action, whose failure path keeps the failing call's
    // error in place.
    Text message = Text(failure) + SystemErrorText(GetLastError()) + "\r\n";
    WriteConsoleText(message);
    WriteErrorLog(message);
    EndProcess(failCode);
}

[[noreturn]] void ActOnSwitch(const Text& switchText) {
    Text s = ToLowerText(switchText);
    if (s == "/install")
        RunInstallOrRemove(InstallService, "Service installed.", "Unable to install service. ", kExitInstallFailed);
    if (s == "/remove")
        RunInstallOrRemove(RemoveService, "Service removed.", "Unable to remove service. ", kExitRemoveFailed);
    if (s == "/daemon") {
        WriteErrorLog(Text("[ Core ] ") + kVersionText + " , " + g_computerName);
        RunServiceDispatcher();
        EndProcess(kExitNormal);
    }
    if (s == "/worker") {
        StartWorker();
        // Waiting on its own process handle, which is signalled only when the process ends, keeps
        // this thread from reaching EndProcess.
        WaitForSingleObject(GetCurrentProcess(), INFINITE);
        EndProcess(kExitNormal);
    }
    // Any other switch, including "/?" and no switch at all, prints the usage text.
    WriteConsoleText(s == "/v" ? Text(kVersionText) : UsageText(g_computerName, ProgramFileName()));
    EndProcess(kExitNormal);
}

}  // namespace

Text FindSwitch(const Text& commandLine) {
    for (const char* candidate : kSwitches)
        if (FindText(commandLine, candidate, 1, true) > 0) return candidate;
    return Text();
}

Text BuildDateText() {
    static const char* const kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* date = __DATE__;  // "Mmm dd yyyy"
    // The month's offset in kMonths, divided by 3, gives its index: "Mar" sits at offset 6, so
    // month 3. atoi on the day field accepts the leading blank of a one-digit day.
    int month = static_cast<int>((strstr(kMonths, Text(date, 3).c_str()) - kMonths) / 3) + 1;
    char text[32];
    snprintf(text, sizeof text, "%.4s-%02d-%02d %s", date + 7, month, atoi(date + 4), __TIME__);
    return text;
}

Text UsageText(const Text& computerName, const Text& programFileName) {
    Text text = ReplaceText(kUsageTemplate, "%n", "Varne");
    text = ReplaceText(text, "%v", kVersionNumber);
    text = ReplaceText(text, "%h", computerName);
    text = ReplaceText(text, "%c", "Build Date: " + BuildDateText() + "\r\n" + kNoticeLines);
    return ReplaceText(text, "%f", programFileName);
}

void StartupMain() {
    SetConsoleTitleW(L"Varne HTTP Server");
    Text switchText = FindSwitch(GetCommandLineText());
    g_computerName = GetComputerNameText();
    g_allocationGranularity = ReadAllocationGranularity();
    // The error log is not open yet, so this failure can go only to the console.
    if (g_allocationGranularity == 0) {
        WriteConsoleText("Unable to access MMAP parameter.");
        EndProcess(kExitNoGranularity);
    }
    g_settingsPath = ProgramDirectory() + "\\Config\\Varne.ini";
    // The early settings come before OpenLogs, which needs WriteAccessLog; the later ones need the
    // granularity.
    ReadEarlySettings(g_settingsPath, g_settings);
    OpenLogs();
    ReadLateSettings(g_settingsPath, g_allocationGranularity, g_settings);
    ActOnSwitch(switchText);
}
