// The exchange with a running CGI program: its body written to its standard
// input, its standard error drained and discarded, and its output read, all at
// the same time on one thread and under one deadline.
#pragma once
#include <windows.h>

#include <cstdint>

#include "cgi_process.h"
#include "output_buffer.h"

// The request body: bytes in memory, or a spool file to stream from.
struct CgiBody {
    const char* memory = nullptr;
    uint64_t memoryLength = 0;
    HANDLE file = nullptr;
    uint64_t fileLength = 0;
};

enum class ExchangeEnd {
    OutputEnded,   // the program closed its output
    TimedOut,      // the deadline passed first
    OutOfMemory,   // the output could not be held
    BodyNotWritten,  // writing the body failed other than by the program closing its input
};

struct ExchangeResult {
    ExchangeEnd end;
    DWORD error;  // the system's code for BodyNotWritten
};

// Runs until the output ends or the time limit passes. The plug-in's ends of
// the pipes are left open (the input's end is closed once the body is written);
// no operation is pending on them when it returns.
ExchangeResult RunCgiExchange(CgiPipes* pipes, const CgiBody& body, OutputBuffer* output, DWORD timeLimit);
