#include "process/service_process.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include "common/code_page.h"
#include "common/program.h"
#include "process/error_log.h"
#include "process/exit_codes.h"
#include "process/globals.h"
#include "process/pid_file.h"
#include "process/roles.h"
#include "process/service_names.h"

namespace {

// What the supervising thread and the control handler share. The lock also
// guards g_serviceStatus and the log lines written while the service runs.
struct Supervisor {
    std::mutex lock;
    SERVICE_STATUS_HANDLE statusHandle = nullptr;
    HANDLE job = nullptr;
    HANDLE worker = nullptr;     // process handle of the running worker
    bool stopping = false;       // set by a stop: no worker starts after it
    HANDLE stopEvent = nullptr;  // set with stopping; ends a pause between workers
};

Supervisor g_supervisor;

// How a step of the supervision ended.
enum class Outcome { kGoOn, kStopRequested, kEnded };

void WINAPI ServiceControlHandler(DWORD control);

void ReportStatus() { SetServiceStatus(g_supervisor.statusHandle, &g_serviceStatus); }

void ReportState(DWORD state, DWORD serviceExitCode) {
    g_serviceStatus.dwCurrentState = state;
    g_serviceStatus.dwWin32ExitCode = serviceExitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    g_serviceStatus.dwServiceSpecificExitCode = serviceExitCode;
    ReportStatus();
}

void LogOsError(const char* step, DWORD error) {
    WriteErrorLog(Text("[ Core ] Error while ") + step + ", OS Error - " + std::to_string(error) + " " +
                  SystemErrorText(error));
}

// A job whose members die when its last handle closes and whose members'
// children are created outside it.
HANDLE CreateWorkerJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits, nullptr);
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK | JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return job;
}

bool AbandonWorker(PROCESS_INFORMATION& worker, const char* step) {
    DWORD error = GetLastError();
    TerminateProcess(worker.hProcess, 1);
    CloseHandle(worker.hThread);
    CloseHandle(worker.hProcess);
    LogOsError(step, error);
    return false;
}

// Starts "/worker" suspended, puts it into the job and lets it run.
bool LaunchWorker(PROCESS_INFORMATION& worker) {
    std::wstring commandLine = ToWide(SelfCommandLine("/worker"));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr, &startup,
                        &worker)) {
        LogOsError("creating worker", GetLastError());
        return false;
    }
    if (!AssignProcessToJobObject(g_supervisor.job, worker.hProcess)) return AbandonWorker(worker, "assigning job");
    if (ResumeThread(worker.hThread) == static_cast<DWORD>(-1)) return AbandonWorker(worker, "resuming thread");
    return true;
}

void LogWorkerStart(bool first, DWORD previousExitCode, DWORD pid) {
    if (first)
        WriteErrorLog("[ Core ] Initializing Worker Process... PID: " + std::to_string(pid));
    else
        WriteErrorLog("[ Core ] Worker Crashed(0x" + HexExitCode(previousExitCode) +
                      "). Restarting Worker Process... PID: " + std::to_string(pid));
}

// Registers the control handler and creates the job; false when no worker
// may be started.
bool PrepareService() {
    std::lock_guard<std::mutex> guard(g_supervisor.lock);
    g_supervisor.statusHandle = RegisterServiceCtrlHandlerW(ToWide(kServiceName).c_str(), ServiceControlHandler);
    g_supervisor.stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WriteErrorLog("[ Core ] Initializing service...");
    g_supervisor.job = CreateWorkerJob();
    if (g_supervisor.job == nullptr) {
        LogOsError("creating job object", GetLastError());
        ReportState(SERVICE_STOPPED, kServiceExitNoJob);
        return false;
    }
    return g_supervisor.statusHandle != nullptr;
}

Outcome StartNextWorker(bool first, DWORD previousExitCode, PROCESS_INFORMATION& worker) {
    std::lock_guard<std::mutex> guard(g_supervisor.lock);
    if (g_supervisor.stopping) return Outcome::kStopRequested;
    if (!LaunchWorker(worker)) {
        // No worker runs: the service must not go on looking as if it ran.
        ReportState(SERVICE_STOPPED, kExitServerFailed);
        return Outcome::kEnded;
    }
    g_supervisor.worker = worker.hProcess;
    ReportState(SERVICE_RUNNING, 0);
    LogWorkerStart(first, previousExitCode, worker.dwProcessId);
    return Outcome::kGoOn;
}

// Releases the worker that ended and decides whether the next one starts.
Outcome ReleaseWorker(PROCESS_INFORMATION& worker, DWORD exitCode) {
    std::lock_guard<std::mutex> guard(g_supervisor.lock);
    g_supervisor.worker = nullptr;
    CloseHandle(worker.hThread);
    CloseHandle(worker.hProcess);
    if (g_supervisor.stopping) return Outcome::kStopRequested;
    if (!IsFinalWorkerCode(exitCode)) return Outcome::kGoOn;
    WriteErrorLog("[ Core ] Unable to restart worker. Terminated. Code: " + std::to_string(exitCode));
    ReportState(SERVICE_STOPPED, exitCode);
    return Outcome::kEnded;
}

// The end of a stop, once its worker is gone. Reported from here rather than
// from the control handler: the stopped state lets the process end, which
// must not come before the handler's answer to the stop request.
void FinishStop() {
    std::lock_guard<std::mutex> guard(g_supervisor.lock);
    WriteErrorLog("[ Core ] Shutting down...");
    if (g_errorLog.IsOpen()) g_errorLog.Close();
    if (g_pidFile.IsOpen()) g_pidFile.Close();
    ReportState(SERVICE_STOPPED, 0);
}

void SuperviseWorker() {
    if (!PrepareService()) return;
    Outcome outcome = Outcome::kGoOn;
    DWORD exitCode = 0;
    DWORD delay = 0;
    for (bool first = true; outcome == Outcome::kGoOn; first = false) {
        WaitForSingleObject(g_supervisor.stopEvent, delay);
        PROCESS_INFORMATION worker = {};
        outcome = StartNextWorker(first, exitCode, worker);
        if (outcome != Outcome::kGoOn) break;
        DWORD started = GetTickCount();
        WaitForSingleObject(worker.hProcess, INFINITE);
        DWORD lifetime = GetTickCount() - started;
        GetExitCodeProcess(worker.hProcess, &exitCode);
        outcome = ReleaseWorker(worker, exitCode);
        delay = NextRestartDelay(delay, lifetime);
    }
    if (outcome == Outcome::kStopRequested) FinishStop();
}

// Kills the running worker by the handle held here; the supervising thread
// sees it end and finishes the stop.
bool TerminateWorker() {
    return g_supervisor.worker != nullptr && TerminateProcess(g_supervisor.worker, kExitKilledByStop);
}

void StopService(DWORD control) {
    if (g_accessLog.IsOpen()) g_accessLog.Close();
    WriteErrorLog(Text("[ Core ] Received ") +
                  (control == SERVICE_CONTROL_STOP ? "SERVICE_CONTROL_STOP" : "SERVICE_CONTROL_SHUTDOWN") +
                  ", shutting down...");
    // The pid file only names the worker in the log: the worker that the
    // supervisor started is the one that is killed.
    Text pid = ReadPidFile(PidFilePath());
    WriteErrorLog("[Worker] Terminating Worker... PID: " + pid);
    g_supervisor.stopping = true;
    SetEvent(g_supervisor.stopEvent);
    if (TerminateWorker())
        WriteErrorLog("[Worker] Process Terminated.");
    else
        WriteErrorLog("[Worker] Error - Unable to terminate worker process , PID: " + pid);
    g_serviceStatus.dwCurrentState = SERVICE_STOP_PENDING;
}

void WINAPI ServiceControlHandler(DWORD control) {
    std::lock_guard<std::mutex> guard(g_supervisor.lock);
    bool running = !g_supervisor.stopping && g_serviceStatus.dwCurrentState != SERVICE_STOPPED;
    if (running && (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN)) {
        StopService(control);
    } else if (running && control == SERVICE_CONTROL_INTERROGATE) {
        g_serviceStatus.dwCurrentState = SERVICE_RUNNING;
        WriteErrorLog("[ Core ] Received SERVICE_CONTROL_INTERROGATE.");
        ReportStatus();
    }
    ReportStatus();
}

// The service routine, run by the dispatcher on a thread of its own.
void WINAPI ServiceMain(DWORD, LPWSTR*) { SuperviseWorker(); }

}  // namespace

Text HexExitCode(uint32_t code) {
    char digits[16];
    snprintf(digits, sizeof digits, "%X", static_cast<unsigned>(code));
    Text text = digits;
    return text.size() % 2 == 1 ? "0" + text : text;
}

bool IsFinalWorkerCode(uint32_t code) {
    return code == kExitReserved1 || code == kExitReserved2 || code == kExitServerFailed;
}

uint32_t NextRestartDelay(uint32_t previousDelayMs, uint32_t lifetimeMs) {
    if (lifetimeMs >= kYoungWorkerMs) return 0;
    if (previousDelayMs == 0) return kFirstRestartDelayMs;
    return std::min(previousDelayMs * 2, kMaxRestartDelayMs);
}

void RunServiceDispatcher() {
    g_serviceStatus = SERVICE_STATUS{};
    g_serviceStatus.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_serviceStatus.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
    std::wstring name = ToWide(kServiceName);
    SERVICE_TABLE_ENTRYW table[] = {{name.data(), ServiceMain}, {nullptr, nullptr}};
    StartServiceCtrlDispatcherW(table);
}
