// The windows that the 站点 page opens: the site editor and the new-site
// wizard, both modal with the main window as owner.
#ifndef VARNE_GUI_SITE_WINDOWS_H
#define VARNE_GUI_SITE_WINDOWS_H

#include <string>
#include <vector>

// A row of the site list: its index and its five cells (name, host,
// folder, default pages, "是"/"否").
struct SiteRow {
    int index;
    std::vector<std::string> cells;
};

// VARNE_GUI_A_E_VHOST on the row; returns when the editor is gone.
void OpenSiteEditor(const SiteRow& row);

// AFX_VARNE_NEWSITE_WIZARD; returns when the wizard is gone.
void OpenNewSiteWizard();

#endif
