// Process exit codes of varne.
#pragma once

enum ExitCode : unsigned {
    kExitNormal = 10000,
    kExitReserved1 = 10001,
    kExitReserved2 = 10002,
    kExitInstallFailed = 10003,
    kExitRemoveFailed = 10004,
    kExitKilledByStop = 10005,
    kExitServerFailed = 10007,
    kExitThreadFailed = 10008,
    kExitNoGranularity = 10009,
};

// Reported to the service control manager when the job object cannot be made.
constexpr unsigned kServiceExitNoJob = 10010;
