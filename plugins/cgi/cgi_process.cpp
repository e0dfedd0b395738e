/*
 * Creates the three pipes of a CGI program, starts it with those pipes as its only inherited
 * handles, and ends it. Each pipe is a uniquely named pipe: the plug-in keeps the overlapped
 * server end and the program gets the synchronous client end. CreateCgiPipes comes first, then
 * StartCgiProgram. After that, CloseProgramEnds lets reads see the program exit. Last,
 * EndCgiProgram and ClosePipes release everything. CloseHandleOnce nulls each handle it closes, so
 * every closing function may be called again on the same structures.
 */
#include "cgi_process.h"

#include <cstdio>
#include <vector>

namespace {

// Used for both the in and out buffer sizes of every pipe.
constexpr DWORD kPipeBufferSize = 65536;

// A name no other pipe has: the process, the thread, the moment and the kind.
std::wstring UniquePipeName(PipeKind kind, int attempt) {
    // The counter value and the attempt number make names differ between pipes and between retries
    // on the same thread.
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    wchar_t name[128];
    swprintf(name, 128, L"\\\\.\\pipe\\vCGI-%lu-%lu-%lld-%d-%d", GetCurrentProcessId(), GetCurrentThreadId(),
             static_cast<long long>(now.QuadPart), static_cast<int>(kind), attempt);
    return name;
}

// One pipe: the plug-in's end overlapped and not inheritable, the program's
// end synchronous and inheritable. The program reads when toProgram is true.
bool CreateOnePipe(PipeKind kind, bool toProgram, HANDLE* pluginEnd, HANDLE* programEnd) {
    DWORD access = toProgram ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND;
    // Up to 8 names are tried; after the eighth failed attempt the last error is that of the last
    // CreateNamedPipeW.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::wstring name = UniquePipeName(kind, attempt);
        // FILE_FLAG_FIRST_PIPE_INSTANCE with one allowed instance makes creation fail when the
        // name already exists, so no other process can hold an instance of this pipe.
        HANDLE server = CreateNamedPipeW(name.c_str(), access | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                         1, kPipeBufferSize, kPipeBufferSize, 0, nullptr);
        if (server == INVALID_HANDLE_VALUE) {
            // These errors come from a name already in use, so another name is tried; any other
            // error ends the attempt.
            if (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_PIPE_BUSY) continue;
            return false;
        }
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
        // The extra attributes right lets the program's end of a one-way pipe still query or set
        // its pipe state.
        DWORD clientAccess =
            toProgram ? (GENERIC_READ | FILE_WRITE_ATTRIBUTES) : (GENERIC_WRITE | FILE_READ_ATTRIBUTES);
        // Opening with flags 0 makes the program's end synchronous; the inherit attribute lets it
        // pass to the child.
        HANDLE client = CreateFileW(name.c_str(), clientAccess, 0, &inherit, OPEN_EXISTING, 0, nullptr);
        if (client == INVALID_HANDLE_VALUE) {
            // CloseHandle may overwrite the last error, so the error of CreateFileW is saved and
            // put back for the caller.
            DWORD error = GetLastError();
            CloseHandle(server);
            SetLastError(error);
            return false;
        }
        *pluginEnd = server;
        *programEnd = client;
        return true;
    }
    return false;
}

// The attribute list that names the only handles the program inherits.
class InheritList {
public:
    explicit InheritList(HANDLE* handles, size_t count) {
        SIZE_T size = 0;
        // This call only reports the needed size and fails by design.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        // On failure list_ stays null and Ready() is false, so the destructor has nothing to
        // delete.
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        list_ = list;
        // Limits inheritance to exactly the given handles, even though CreateProcessW is told to
        // inherit handles.
        ready_ = UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                           count * sizeof(HANDLE), nullptr, nullptr);
    }
    ~InheritList() {
        if (list_) DeleteProcThreadAttributeList(list_);
    }
    bool Ready() const { return ready_; }
    LPPROC_THREAD_ATTRIBUTE_LIST List() const { return list_; }

private:
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    bool ready_ = false;
};

HANDLE CreateKillOnCloseJob() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    // When the last handle to the job closes, every process in it is ended, including processes
    // the program started itself.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits))) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

}  // namespace

void CloseHandleOnce(HANDLE* handle) {
    // A null handle is skipped, and the handle is reset, so a second call does nothing.
    if (*handle) CloseHandle(*handle);
    *handle = nullptr;
}

bool CreateCgiPipes(CgiPipes* pipes, PipeKind* failed) {
    struct Step {
        PipeKind kind;
        bool toProgram;
        HANDLE* pluginEnd;
        HANDLE* programEnd;
    } steps[] = {
        {PipeKind::Output, false, &pipes->outputRead, &pipes->outputWrite},
        {PipeKind::Input, true, &pipes->inputWrite, &pipes->inputRead},
        {PipeKind::Error, false, &pipes->errorRead, &pipes->errorWrite},
    };
    // Pipes are made in the order output, input, error. On the first failure, ClosePipes closes
    // what earlier steps made, *failed names the kind that failed, and the failing call's error is
    // restored.
    for (const Step& step : steps) {
        if (CreateOnePipe(step.kind, step.toProgram, step.pluginEnd, step.programEnd)) continue;
        DWORD error = GetLastError();
        ClosePipes(pipes);
        *failed = step.kind;
        SetLastError(error);
        return false;
    }
    return true;
}

// Once the program holds its own copies, closing these lets a read see the pipe close when the
// program exits.
void CloseProgramEnds(CgiPipes* pipes) {
    CloseHandleOnce(&pipes->outputWrite);
    CloseHandleOnce(&pipes->inputRead);
    CloseHandleOnce(&pipes->errorWrite);
}

void ClosePipes(CgiPipes* pipes) {
    CloseProgramEnds(pipes);
    CloseHandleOnce(&pipes->outputRead);
    CloseHandleOnce(&pipes->inputWrite);
    CloseHandleOnce(&pipes->errorRead);
}

bool StartCgiProgram(const std::wstring& commandLine, const std::wstring& directory, const Bytes& environment,
                     const CgiPipes& pipes, CgiProgram* program) {
    HANDLE inherited[] = {pipes.inputRead, pipes.outputWrite, pipes.errorWrite};
    InheritList inheritList(inherited, 3);
    if (!inheritList.Ready()) return false;

    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = pipes.inputRead;
    startup.StartupInfo.hStdOutput = pipes.outputWrite;
    startup.StartupInfo.hStdError = pipes.errorWrite;
    startup.lpAttributeList = inheritList.List();

    // CreateProcessW may write into the command-line buffer, so it gets a writable copy.
    std::wstring mutableCommandLine = commandLine;
    PROCESS_INFORMATION started = {};
    // Starting suspended puts the process in the job before it runs any code, so processes it
    // starts are in the job too.
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED;
    // An empty directory passes null, and the program then starts in the server's current
    // directory.
    if (!CreateProcessW(nullptr, mutableCommandLine.data(), nullptr, nullptr, TRUE, flags,
                        const_cast<char*>(environment.data()), directory.empty() ? nullptr : directory.c_str(),
                        &startup.StartupInfo, &started))
        return false;

    // Without a job (the system refused one) the program alone is ended at the end.
    program->job = CreateKillOnCloseJob();
    // If the assignment fails, the job is closed and job stays null; the start still counts as
    // success.
    if (program->job && !AssignProcessToJobObject(program->job, started.hProcess)) CloseHandleOnce(&program->job);
    program->process = started.hProcess;
    program->thread = started.hThread;
    // Resumed only after the job step, whether or not a job was set up.
    ResumeThread(started.hThread);
    return true;
}

bool WaitForCgiProgramEnd(const CgiProgram& program, DWORD milliseconds) {
    // A timeout or a failed wait both give false.
    return WaitForSingleObject(program.process, milliseconds) == WAIT_OBJECT_0;
}

void EndCgiProgram(CgiProgram* program) {
    // Ending the job ends every process in it; the process is then ended directly in case no job
    // was set up.
    if (program->job) TerminateJobObject(program->job, 0);
    if (program->process) TerminateProcess(program->process, 0);
    // The handles are closed and nulled, so a second call does nothing.
    CloseHandleOnce(&program->job);
    CloseHandleOnce(&program->process);
    CloseHandleOnce(&program->thread);
}
