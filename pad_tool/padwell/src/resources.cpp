/*
 * Describes Padwell's dialogs, menu, strings and pictures as one table in code, keyed by the
 * identifiers the dialogs use to find their controls. The table is built on the first call of
 * PadwellResources, which also registers the embedded image files that its paths point to.
 * CPadwellApp hands its address to the framework before a dialog is created.
 */
#include "mfc/resources.h"

#include <QtGlobal>

#include "padwell/resource.h"
#include "padwell/resources.h"

// The resource initialiser is a global function: it cannot be named inside a namespace.
static void initPadwellResources() {
  // Needed when the resources are linked in from a static library: without this call they may not
  // be registered, and paths beginning with ":/" would find nothing.
  Q_INIT_RESOURCE(Padwell);
}

const ResourceTable& PadwellResources() {
  // A static local is built once and lives until the program ends, so the address given to
  // AfxSetResourceTable stays valid.
  static const ResourceTable table = [] {
    initPadwellResources();
    using K = ControlKind;
    ResourceTable t;
    // The four numbers after a control's text are left, top, width and height. In the main dialog
    // the list (6 + 268) and the Exit button (184 + 90) both end at 274, so a change to one width
    // needs the others adjusted to keep the edge. The order of the two radio buttons matters:
    // WS_GROUP starts their group at "replaced or installed", which makes it index 0, the value
    // COV_PadReplacementDlg::OnOK tests for. Labels share IDC_STATIC because no code looks them
    // up.
    t.dialogs = {
        {IDD_PADWELL_DIALOG,
         u"Orvanta - Padwell",
         281,
         240,
         DS_MODALFRAME | WS_CAPTION | WS_SYSMENU | WS_EX_APPWINDOW,
         u"MS Shell Dlg",
         8,
         {
             {IDC_STATIC, K::Static, u"Available Devices:", 2, 6, 96, 8, 0, 0},
             {IDC_DEVICE_LIST, K::ListView, nullptr, 6, 18, 268, 102,
              LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_BORDER,
              LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES},
             {IDC_UPDATE_DEVICE_LIST, K::PushButton, u"&Update Device List...", 6, 126, 92, 16, 0, 0},
             {IDC_REPLACE_PAD, K::PushButton, u"Replace Silicone Pad ...", 184, 149, 90, 16, 0, 0},
             {IDC_STATUS, K::Edit, nullptr, 7, 172, 267, 41,
              ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL | WS_BORDER, 0},
             {IDOK, K::PushButton, u"E&xit", 184, 219, 90, 16, BS_DEFPUSHBUTTON, 0},
         }},
        {IDD_PAD_REPLACEMENT,
         u"Silicone Pad Replacement",
         213,
         138,
         DS_MODALFRAME | WS_CAPTION | WS_SYSMENU,
         u"MS Shell Dlg",
         8,
         {
             {IDC_STATIC, K::Static, u"Device:", 7, 7, 25, 8, 0, 0},
             {IDC_EDIT_DEVICE, K::Edit, nullptr, 7, 19, 200, 14, ES_READONLY | WS_BORDER, 0},
             {IDC_STATIC, K::Static, u"Serial number:", 7, 42, 47, 8, 0, 0},
             {IDC_EDIT_SERIAL_NUMBER, K::Edit, nullptr, 7, 54, 200, 14, ES_READONLY | WS_BORDER, 0},
             {IDC_RADIO_PAD_REPLACED, K::RadioButton, u"Silicone pad replaced or installed", 7, 83, 119, 10,
              BS_AUTORADIOBUTTON | WS_GROUP, 0},
             {IDC_RADIO_PAD_REMOVED, K::RadioButton, u"Silicone pad removed", 7, 96, 83, 10,
              BS_AUTORADIOBUTTON, 0},
             {IDOK, K::PushButton, u"OK", 103, 117, 50, 14, BS_DEFPUSHBUTTON, 0},
             {IDCANCEL, K::PushButton, u"Cancel", 156, 117, 50, 14, 0, 0},
         }},
        {IDD_ABOUTBOX,
         u"",
         232,
         114,
         DS_MODALFRAME | WS_CAPTION | WS_SYSMENU,
         u"MS Shell Dlg",
         8,
         {
             {IDOK, K::PushButton, u"OK", 174, 90, 50, 16, BS_DEFPUSHBUTTON, 0},
             {IDC_LOGO, K::Picture, nullptr, 7, 7, 111, 34, SS_BITMAP, 0},
             {IDC_FILE_DESCRIPTION, K::Static, nullptr, 126, 6, 102, 30, 0, 0},
             {IDC_STATIC, K::Static, u"Version:", 6, 48, 42, 8, 0, 0},
             {IDC_FILE_VERSION, K::Static, nullptr, 54, 48, 174, 8, 0, 0},
             {IDC_STATIC, K::Static, u"Copyright:", 6, 60, 45, 8, 0, 0},
             {IDC_COMPANY_NAME, K::Static, nullptr, 54, 60, 174, 8, 0, 0},
             {IDC_LEGAL_COPYRIGHT, K::Static, nullptr, 54, 72, 174, 8, 0, 0},
         }},
    };
    // The outer "List" entry is never shown as such: CPadwellDlg::OnContextMenu takes its submenu
    // 0 as the popup.
    t.menus = {{IDR_LIST_MENU, {{u"List", 0, {{u"&Copy serial number", ID_COPY_SERIAL_NUMBER, {}}}}}}};
    // The main dialog adds this text to its system menu; an empty one would leave the about box
    // without an entry.
    t.strings = {{IDS_ABOUTBOX, u"&About Padwell..."}};
    // The about box scales this picture itself, so the file may have another size.
    t.bitmaps = {{IDB_LOGO, ":/Padwell/logo.bmp"}};
    t.icons = {{IDR_MAINFRAME, ":/Padwell/Padwell.png"}};
    return t;
  }();
  return table;
}
