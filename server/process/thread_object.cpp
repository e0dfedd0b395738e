/*
 * Starts a thread with default security and stack size; it runs at once.
 */
#include "process/thread_object.h"

HANDLE ThreadObject::StartThread(LPTHREAD_START_ROUTINE routine, void* parameter, DWORD* threadId) {
    return CreateThread(nullptr, 0, routine, parameter, 0, threadId);
}
