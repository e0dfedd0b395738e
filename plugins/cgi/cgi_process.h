// The CGI program's process: its three pipes, its start with only its own pipe
// ends inherited, and its end together with every process it started.
#pragma once
#include <windows.h>

#include <string>

#include "common/text.h"

// The plug-in's ends are overlapped, so that one thread can write the body,
// drain standard error and read the output under one deadline.
struct CgiPipes {
    HANDLE outputRead = nullptr;
    HANDLE inputWrite = nullptr;
    HANDLE errorRead = nullptr;
    HANDLE outputWrite = nullptr;  // the program's standard output
    HANDLE inputRead = nullptr;    // the program's standard input
    HANDLE errorWrite = nullptr;   // the program's standard error
};

enum class PipeKind { Output, Input, Error };

// Creates the output, input and error pipes in this order. On a failure the
// pipes made so far are closed, the kind that failed is reported and the
// system's error code is left as the thread's last error.
bool CreateCgiPipes(CgiPipes* pipes, PipeKind* failed);
void CloseProgramEnds(CgiPipes* pipes);
void ClosePipes(CgiPipes* pipes);
void CloseHandleOnce(HANDLE* handle);

struct CgiProgram {
    HANDLE job = nullptr;
    HANDLE process = nullptr;
    HANDLE thread = nullptr;
};

// Starts the command line with the environment block in the folder (none when
// empty), inside a job of its own that ends it and its children when closed.
// On a failure the system's error code is left as the thread's last error.
bool StartCgiProgram(const std::wstring& commandLine, const std::wstring& directory, const Bytes& environment,
                     const CgiPipes& pipes, CgiProgram* program);

// True when the program has ended, after waiting at most the given time for it.
bool WaitForCgiProgramEnd(const CgiProgram& program, DWORD milliseconds);

// Ends the program and everything it started, and closes its handles.
void EndCgiProgram(CgiProgram* program);
