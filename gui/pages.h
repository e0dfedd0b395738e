// The six pages of the main window's tab, each a child dialog with its own
// procedure in its own file, and what the main window calls in them.
#ifndef VARNE_GUI_PAGES_H
#define VARNE_GUI_PAGES_H

#include <windows.h>

#include <string>

// Messages every page handles alike: the background under its labels and
// check boxes, and the default-button rule. True when handled; result is
// then the dialog procedure's answer.
bool PageCommonMessage(HWND page, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);

// 服务 (service_page.cpp)
INT_PTR CALLBACK ServicePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
void RefreshServiceStatus();
void StartServerService();
void StopServerService();
void EnterRestrictedMode();
std::string ServiceStateLabel();
void ShowServiceDescriptionInLog();

// 设置 (settings_page.cpp)
INT_PTR CALLBACK SettingsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
void LoadSettingsPage();
// Waits the given time while the window keeps working.
void WaitPumping(DWORD milliseconds);

// 站点 (sites_page.cpp)
INT_PTR CALLBACK SitesPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
void LoadVirtualHostList();
// True when a listed site other than the row ownRow (-1: none) has the host:
// whole names without surrounding blanks, ASCII letters in any case, as the
// server matches them. The empty-list row is no site.
bool HostUsedByOtherSite(const std::string& host, int ownRow);

// 处理映射 (mappings_page.cpp; its groups in handler_mappings.cpp and mime_types.cpp)
INT_PTR CALLBACK MappingsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
void LoadHandlerMappings();
void LoadMimeList();

// 插件 (plugins_page.cpp)
INT_PTR CALLBACK PluginsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
void LoadPluginList();

// 更新 (update_page.cpp)
INT_PTR CALLBACK UpdatePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// The check's result (a std::string the page takes over), on the window thread.
void OnUpdateChecked(LPARAM text);
// The browser-emulation value of the program's file name (browser_emulation.cpp):
// set when missing; deleted only when this run created it.
void SetBrowserEmulation();
void DeleteBrowserEmulation();
void OnUpdateWindowTimer();
void OnRunUpdaterLink();
void OnNewsLink();
// The update server's pages and the check's thread (update_check.cpp).
std::string ProductPageUrl();
std::string NewsPageUrl();
void StartUpdateCheck();
// VARNE_GUI_UPDATE with the caption for the version (update_window.cpp).
void OpenUpdateWindow(const std::string& version);
// Starts the updater program of the program directory, without waiting.
void RunUpdater();

#endif
