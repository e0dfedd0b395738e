// logwriter FILE THREADS LINES: appends THREADS x LINES error-log lines to FILE
// from THREADS threads at once, each line naming its writer.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/file_object.h"
#include "process/error_log.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    FileObject log;
    if (log.Open(argv[1], kOpenAppendCreate, kShareReadWrite) == INVALID_HANDLE_VALUE) return 1;
    int threads = atoi(argv[2]), lines = atoi(argv[3]);
    std::string padding(200, 'x');
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < lines; ++i)
                WriteErrorLogTo(log, "pid " + std::to_string(GetCurrentProcessId()) + " thread " + std::to_string(t) +
                                         " line " + std::to_string(i) + " " + padding);
        });
    for (auto& w : writers) w.join();
    return 0;
}
