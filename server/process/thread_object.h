// Starts threads.
#pragma once
#include <windows.h>

// StartThread wraps CreateThread and returns the new thread's handle, or null when creation fails.
class ThreadObject {
public:
    HANDLE StartThread(LPTHREAD_START_ROUTINE routine, void* parameter, DWORD* threadId);
};
