#include <windows.h>

#include "common/code_page.h"
#include "common/program.h"
#include "process/roles.h"
#include "process/service_names.h"

namespace {

// Closes a handle of the service control manager without disturbing the
// thread's last error, which the caller reports.
void CloseKeepingError(SC_HANDLE handle) {
    DWORD error = GetLastError();
    CloseServiceHandle(handle);
    SetLastError(error);
}

// Stores the description on the service just created. A failure to store it
// does not undo the installation, so its result is not consulted.
void SetServiceDescription(SC_HANDLE service) {
    std::wstring text = ToWide(kServiceDescription);
    SERVICE_DESCRIPTIONW description = {text.data()};
    ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &description);
}

}  // namespace

bool InstallService() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CREATE_SERVICE);
    if (manager == nullptr) return false;
    SC_HANDLE service = CreateServiceW(
        manager, ToWide(kServiceName).c_str(), ToWide(kServiceDisplayName).c_str(), SERVICE_ALL_ACCESS,
        SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, ToWide(SelfCommandLine("/daemon")).c_str(),
        nullptr, nullptr, nullptr, ToWide(kServiceAccount).c_str(), nullptr);
    if (service == nullptr) {
        CloseKeepingError(manager);
        return false;
    }
    SetServiceDescription(service);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return true;
}

bool RemoveService() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr) return false;
    SC_HANDLE service = OpenServiceW(manager, ToWide(kServiceName).c_str(), SERVICE_ALL_ACCESS);
    if (service == nullptr) {
        CloseKeepingError(manager);
        return false;
    }
    // A running service is asked to stop; the registration disappears once
    // it has stopped.
    SERVICE_STATUS status;
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    bool deleted = DeleteService(service) != 0;
    CloseKeepingError(service);
    CloseKeepingError(manager);
    return deleted;
}
