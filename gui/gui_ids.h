// Control, command, timer and resource IDs of the management program. The
// resource scripts, the program and the test driver all include this header;
// it holds nothing but #define lines so that the resource compiler reads it.
#ifndef VARNE_GUI_IDS_H
#define VARNE_GUI_IDS_H

// Dialog templates. The main and About windows are named by their window
// class; the pages of the main window's tab are child dialogs.
#define IDD_PAGE_SERVICE        101
#define IDD_PAGE_SETTINGS       102
#define IDD_PAGE_SITES          103
#define IDD_PAGE_MAPPINGS       104
#define IDD_PAGE_PLUGINS        105
#define IDD_PAGE_UPDATE         106
#define IDD_UPDATE_WINDOW       110
#define IDD_VHOST_EDITOR        111
#define IDD_NEWSITE_WIZARD      112
#define IDD_MAPPING_EDITOR      113
#define IDD_MIME_EDITOR         114
#define IDD_PLUGIN_INFO         115
// The new-site wizard's parts: its welcome and finish pages, the step frame
// and the five step pages inside the frame.
#define IDD_WIZARD_WELCOME      131
#define IDD_WIZARD_FRAME        132
#define IDD_WIZARD_FINISH       133
#define IDD_WIZARD_STEP_NAME    134
#define IDD_WIZARD_STEP_HOST    135
#define IDD_WIZARD_STEP_FOLDER  136
#define IDD_WIZARD_STEP_PAGES   137
#define IDD_WIZARD_STEP_PLUGINS 138

#define IDR_POPUP_MENUS         120   // the six hidden menus, one popup each
#define MENU_POS_FILE           0
#define MENU_POS_HELP           1
#define MENU_POS_SITES          2
#define MENU_POS_PLUGINS        3
#define MENU_POS_MAPPINGS       4
#define MENU_POS_MIME           5

// Pictures, icons and the tune.
#define IDI_WINDOW              200   // also the title label's 16 x 16 picture
#define IDI_TRAY_STOPPED        202
#define IDI_TRAY_RUNNING        203
#define IDI_BUTTON_APPLY        204
#define IDI_BUTTON_REFRESH      205
#define IDI_BUTTON_HIDE         206
#define IDI_BUTTON_ADD          207   // 添加 and 新增
#define IDI_BUTTON_EDIT         208
#define IDI_BUTTON_DELETE       209   // 删除 and 停用
#define IDI_ABOUT               210
#define IDI_UPDATE              211
#define IDI_WIZARD_HEADER       212
#define IDB_BANNER              220
#define IDB_BACKGROUND          221
#define IDB_STATE_STOPPED       222
#define IDB_STATE_RUNNING       223
#define IDB_WIZARD_WELCOME      224
#define IDB_WIZARD_FINISH       225
#define IDR_GLYPH_SHEET         230   // RCDATA: the glyph sheet as a .bmp file
#define IDR_ABOUT_TUNE          231   // RCDATA: a standard MIDI file

// VARNE_GUI_MAIN
#define IDC_TITLE_LABEL         1001
#define IDC_TITLE_ICON          1002
#define IDC_BANNER              1003
#define IDC_BANNER_LABEL        1004
#define IDC_TABS                1005
#define IDC_STATUS              1006
#define IDC_CREDIT_LINK         1007
#define IDC_HELP_LINK           1008
#define IDC_HIDE                1009

// 服务 page
#define IDC_SVC_PRODUCT_LABEL   1101
#define IDC_SVC_STATE           1102
#define IDC_SVC_LOG             1103
#define IDC_SVC_PICTURE         1104
#define IDC_SVC_START           1105
#define IDC_SVC_STOP            1106
#define IDC_SVC_INSTALL         1107
#define IDC_SVC_UNINSTALL       1108
#define IDC_SVC_REFRESH         1109

// 设置 page
#define IDC_SET_HEADER          1201
#define IDC_SET_WORKER_THREADS  1202
#define IDC_SET_CONCURRENTS     1203
#define IDC_SET_STREAM_BUFFER   1204
#define IDC_SET_PORT            1205
#define IDC_SET_KATO            1206
#define IDC_SET_MAX_CONN        1207
#define IDC_SET_GATEWAY_TIMEOUT 1208
#define IDC_SET_SERVER_ADMIN    1209
#define IDC_SET_ENABLE_GZIP     1210
#define IDC_SET_GZIP_LEVEL      1211
#define IDC_SET_DEVELOPMENT     1212
#define IDC_SET_WRITE_ACCESS_LOG 1213
#define IDC_SET_DIRECTORY_LISTING 1214
#define IDC_SET_APPLY           1215

// 站点 page
#define IDC_SITES_LIST          1301
#define IDC_SITES_ADD           1302
#define IDC_SITES_EDIT          1303
#define IDC_SITES_DELETE        1304

// 处理映射 page
#define IDC_MAP_GROUP           1401
#define IDC_MAP_LIST            1402
#define IDC_MAP_ADD             1403
#define IDC_MAP_DELETE          1404
#define IDC_MIME_GROUP          1405
#define IDC_MIME_LIST           1406
#define IDC_MIME_ADD            1407
#define IDC_MIME_DELETE         1408

// 插件 page
#define IDC_PLUGINS_LIST        1501
#define IDC_PLUGINS_ADD         1502
#define IDC_PLUGINS_DISABLE     1503

// 更新 page
#define IDC_UPD_PICTURE         1601
#define IDC_UPD_TITLE           1602
#define IDC_UPD_NOTICE          1603
#define IDC_UPD_CURRENT         1604
#define IDC_UPD_OFFICIAL        1605
#define IDC_UPD_RESULT          1606
#define IDC_UPD_NOTE            1607
#define IDC_UPD_RUN_LINK        1608
#define IDC_UPD_NEWS_LINK       1609

// VARNE_GUI_ABOUT
#define IDC_ABOUT_PICTURE       1701
#define IDC_ABOUT_TITLE         1702
#define IDC_ABOUT_CREDIT        1703
#define IDC_ABOUT_RIGHTS        1704
#define IDC_ABOUT_NOTICE        1705
#define IDC_ABOUT_VERSION       1706
#define IDC_ABOUT_CLOSE         1707

// IDs 1800 to 1999 are the later windows' (update window, site editor,
// wizard, mapping and MIME editors): 1800 + 40 * n for the n-th of
// IDD_UPDATE_WINDOW .. IDD_MIME_EDITOR; the MIME editor keeps 1960 to 1979
// and the plug-in information window takes 1980 to 1999.

// VARNE_GUI_UPDATE
#define IDC_UPDWIN_BROWSER      1800
#define IDC_UPDWIN_UPDATE       1801
#define IDC_UPDWIN_CLOSE        1802

// 模块映射 editor (MappingEditor)
#define IDC_MAPED_PICTURE       1920
#define IDC_MAPED_NOTE          1921
#define IDC_MAPED_EXTENSION     1922
#define IDC_MAPED_PLUGIN        1923
#define IDC_MAPED_SAVE          1924
#define IDC_MAPED_CANCEL        1925

// MIME 映射 editor (MimeEditor)
#define IDC_MIMEED_PICTURE      1960
#define IDC_MIMEED_NOTE         1961
#define IDC_MIMEED_EXTENSION    1962
#define IDC_MIMEED_TYPE         1963
#define IDC_MIMEED_SAVE         1964
#define IDC_MIMEED_CANCEL       1965

// 插件信息 (PluginInfoWindow)
#define IDC_PLUGINFO_PICTURE    1980
#define IDC_PLUGINFO_NAME       1981
#define IDC_PLUGINFO_VERSION    1982
#define IDC_PLUGINFO_AUTHOR     1983
#define IDC_PLUGINFO_DESCRIPTION 1984
#define IDC_PLUGINFO_OK         1985

// VARNE_GUI_A_E_VHOST (site editor)
#define IDC_VHOST_NAME          1841
#define IDC_VHOST_HOST          1842
#define IDC_VHOST_FOLDER        1843
#define IDC_VHOST_BROWSE        1844
#define IDC_VHOST_PAGES         1845
#define IDC_VHOST_PLUGINS       1846
#define IDC_VHOST_SAVE          1847
#define IDC_VHOST_CANCEL        1848

// AFX_VARNE_NEWSITE_WIZARD: its parts (child windows) and their controls
#define IDC_WIZ_WELCOME         1880
#define IDC_WIZ_FRAME           1881
#define IDC_WIZ_FINISH          1882
#define IDC_WIZ_STEP_NAME       1883
#define IDC_WIZ_STEP_HOST       1884
#define IDC_WIZ_STEP_FOLDER     1885
#define IDC_WIZ_STEP_PAGES      1886
#define IDC_WIZ_STEP_PLUGINS    1887
#define IDC_WIZ_WELCOME_PICTURE 1888
#define IDC_WIZ_WELCOME_TEXT    1889
#define IDC_WIZ_FINISH_PICTURE  1890
#define IDC_WIZ_STEP_TITLE      1891
#define IDC_WIZ_STEP_NOTE       1892
#define IDC_WIZ_HEADER_ICON     1893
#define IDC_WIZ_NAME            1894
#define IDC_WIZ_HOST            1895
#define IDC_WIZ_FOLDER          1896
#define IDC_WIZ_BROWSE          1897
#define IDC_WIZ_PAGES           1898
#define IDC_WIZ_PLUGINS         1899
#define IDC_WIZ_SUMMARY         1900
#define IDC_WIZ_BACK            1901
#define IDC_WIZ_NEXT            1902
#define IDC_WIZ_CANCEL          1903

// Commands of the hidden menus.
#define IDM_FILE_START          2001
#define IDM_FILE_STOP           2002
#define IDM_FILE_EXIT           2003
#define IDM_HELP_WEBSITE        2011
#define IDM_HELP_ABOUT          2012
#define IDM_SITES_NEW           2021
#define IDM_SITES_EDIT          2022
#define IDM_SITES_DELETE        2023
#define IDM_SITES_REFRESH       2024
#define IDM_PLUGINS_REFRESH     2031
#define IDM_MAPPINGS_REFRESH    2041
#define IDM_MIME_REFRESH        2051

// Timers of VARNE_GUI_MAIN (时钟1 to 时钟4).
#define IDT_SERVICE_REFRESH     1
#define IDT_STATE_PANE          2
#define IDT_MEMORY_PANE         3
#define IDT_UPDATE_WINDOW       4

// The update check's result, posted by its thread to VARNE_GUI_MAIN (WM_APP + 2).
#define WM_UPDATE_CHECKED       0x8002

// The tray icon and its callback message (WM_APP + 100).
#define TRAY_ICON_ID            100
#define WM_TRAY_CALLBACK        0x8064

#endif
