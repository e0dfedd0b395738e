// Routines that every window of the management program uses: message boxes,
// the OS error box, INI helpers, control texts and the memory text.
#ifndef VARNE_GUI_SHARED_H
#define VARNE_GUI_SHARED_H

#include <windows.h>

#include <string>

// Message box flags and answers used by the program.
enum MessageFlags : UINT { kErrorBox = 16, kWarningBox = 48, kQuestionBox = 52, kInformationBox = 64 };
constexpr int kAnswerYes = IDYES;

// MessageBoxA owned by the given window, else by the main window when it
// exists, else by none.
int ShowMessage(const std::string& text, UINT flags, const std::string& title, HWND owner = nullptr);

// The system's message for the calling thread's last error, without leading
// and trailing blanks; the CR LF at its end stays.
std::string LastErrorText();

// The OS error box: LastErrorText under the title "Varne个人网站服务器 - OS Error : ",
// followed on a line of its own by what failed (a file name) when given.
void ShowOsError(const std::string& subject = "");

// Removes a key from a section of an INI file.
bool DeleteIniKey(const std::string& section, const std::string& key, const std::string& file);

// Reads an INI value as text (10240-byte buffer), with a default.
std::string ReadIniText(const std::string& section, const std::string& key, const std::string& fallback,
                        const std::string& file);

// Writes an INI value with the platform's ANSI writer. A failed write shows
// the OS error box naming the file and gives false.
bool WriteIniText(const std::string& section, const std::string& key, const std::string& value,
                  const std::string& file);

// A whole file's bytes ("" when it is missing or cannot be read).
std::string ReadFileBytes(const std::string& path);

// Replaces a file's bytes; false (the last error set) when that fails.
bool WriteFileBytes(const std::string& path, const std::string& bytes);

// The machine's memory use as "系统内存：... MB/... MB，使用率：...%".
std::string FormatMemoryUsage();

// Dispatches the window messages that are waiting, then returns.
void ProcessPendingMessages();

// Texts of windows and dialog controls.
std::string WindowText(HWND window);
std::string ControlText(HWND dialog, int id);
void SetControlText(HWND dialog, int id, const std::string& text);
// Replaces "#" in a control's text by the value.
void FillHashInControl(HWND dialog, int id, const std::string& value);

// Enables or disables a dialog control.
void EnableControl(HWND dialog, int id, bool enable);

// The string value of a registry value under HKEY_LOCAL_MACHINE, or "".
std::string ReadMachineRegistryText(const char* subKey, const char* name);

// Opens a web address in the system's default browser (failures are not reported).
void OpenWebAddress(const std::string& url);

// The first image of an embedded icon at the given size.
HICON LoadIconImage(int id, int size);

// Registers a window class for windows built from a dialog template, so
// that the template's CLASS name finds them (DefDlgProc, DLGWINDOWEXTRA).
bool RegisterDialogClass(const char* name);

// When a button gets the keyboard focus it becomes the default button of
// the main window (or of its own window) and the other buttons lose that role.
void TakeDefaultButtonRole(HWND button);

#endif
