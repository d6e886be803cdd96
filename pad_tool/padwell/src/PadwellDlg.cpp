/*
 * Lists the connected scanners and opens the pad dialog for the selected one. RefreshDeviceList
 * fills the list at the start and on request, and stores a device index with each row.
 * UpdateButtons copies the selected row's index to m_selectedDeviceIndex, so it has to run after
 * the rows or the selection change. OnReplacePad works from that index and reports through
 * m_statusText, which reaches the field with UpdateData(FALSE).
 */
#include "padwell/PadwellDlg.h"

#include "AnsiText.h"
#include "mfc/CMenu.h"
#include "mfc/CWinApp.h"
#include "mfc/gdi.h"
#include "orvanta/Orvanta.h"
#include "pad_tool/DeviceRows.h"
#include "padwell/ClipboardText.h"
#include "padwell/CompanyAboutDlg.h"
#include "padwell/OV_PadReplacementDlg.h"
#include "padwell/resource.h"

CPadwellDlg::CPadwellDlg(CWnd* parent) : CDialog(IDD_PADWELL_DIALOG, parent) {}

void CPadwellDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_DEVICE_LIST, m_deviceList);
  DDX_Text(dx, IDC_STATUS, m_statusText);
}

BEGIN_MESSAGE_MAP(CPadwellDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_BN_CLICKED(IDC_UPDATE_DEVICE_LIST, &CPadwellDlg::RefreshDeviceList)
ON_NOTIFY(NM_CLICK, IDC_DEVICE_LIST, &CPadwellDlg::UpdateButtons)
ON_NOTIFY(LVN_KEYDOWN, IDC_DEVICE_LIST, &CPadwellDlg::UpdateButtons)
ON_BN_CLICKED(IDC_REPLACE_PAD, &CPadwellDlg::OnReplacePad)
ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

BOOL CPadwellDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  CString aboutMenu;
  aboutMenu.LoadString(IDS_ABOUTBOX);
  // Without the menu text the system menu gets neither the separator nor the entry.
  if (!aboutMenu.IsEmpty()) {
    CMenu* systemMenu = GetSystemMenu(FALSE);
    systemMenu->AppendMenu(MF_SEPARATOR);
    systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, aboutMenu);
  }
  if (HICON icon = LoadIcon(IDR_MAINFRAME)) {
    SetIcon(icon, TRUE);
    SetIcon(icon, FALSE);
    DeleteObject(icon);
  }

  m_deviceList.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  m_deviceList.InsertColumn(0, _T("Device Type"), LVCFMT_LEFT, 180);
  m_deviceList.InsertColumn(1, _T("Serial Number"), LVCFMT_LEFT, 120);
  m_deviceList.InsertColumn(2, _T("Interface Type"), LVCFMT_LEFT, 90);
  RefreshDeviceList();
  return TRUE;
}

void CPadwellDlg::OnSysCommand(UINT id, LPARAM lParam) {
  // Windows uses the low four bits of a system command itself, so they are masked out before
  // comparing. Other commands, such as move and close, must go on to the base class.
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CCompanyAboutDlg about(_T("About Orvanta Padwell"));
    about.DoModal();
  } else {
    CDialog::OnSysCommand(id, lParam);
  }
}

void CPadwellDlg::RefreshDeviceList() {
  CWaitCursor wait;
  // The controls stay disabled while the records are read, so that no row can be chosen from a
  // half-filled list.
  GetDlgItem(IDC_UPDATE_DEVICE_LIST)->EnableWindow(FALSE);
  m_deviceList.EnableWindow(FALSE);
  GetDlgItem(IDOK)->EnableWindow(FALSE);
  GetDlgItem(IDC_REPLACE_PAD)->EnableWindow(FALSE);
  m_deviceList.DeleteAllItems();

  int count = 0;
  // A failing count is treated as no devices, which leaves the list empty.
  if (ORVA_Main_GetDeviceCount(&count) < 0) count = 0;
  for (const pad_tool::DeviceRow& row : pad_tool::ReadDeviceRows(count)) {
    int item = m_deviceList.InsertItem(m_deviceList.GetItemCount(), AnsiText(row.deviceType));
    // Row and device index can differ, because unreadable records are left out: with devices 0, 1
    // and 2 and no record for 1, row 1 carries index 2.
    m_deviceList.SetItemData(item, static_cast<DWORD_PTR>(row.index));
    m_deviceList.SetItemText(item, 1, AnsiText(row.serialNumber));
    m_deviceList.SetItemText(item, 2, AnsiText(row.interfaceType));
  }

  GetDlgItem(IDC_UPDATE_DEVICE_LIST)->EnableWindow(TRUE);
  m_deviceList.EnableWindow(TRUE);
  GetDlgItem(IDOK)->EnableWindow(TRUE);
  // The pad button is not enabled with the others above: its state depends on the selection, which
  // the deletion of the rows has cleared.
  UpdateButtons();
}

void CPadwellDlg::UpdateButtons(NMHDR*, LRESULT* result) {
  // Reset first, so that with nothing selected OnReplacePad finds -1 and not the index of an
  // earlier row.
  m_selectedDeviceIndex = -1;
  POSITION position = m_deviceList.GetFirstSelectedItemPosition();
  GetDlgItem(IDC_REPLACE_PAD)->EnableWindow(m_deviceList.GetItemCount() > 0 && position != nullptr);
  if (position)
    m_selectedDeviceIndex =
        static_cast<int>(m_deviceList.GetItemData(m_deviceList.GetNextSelectedItem(position)));
  // Null when called directly and not as a notification handler.
  if (result) *result = 0;
}

void CPadwellDlg::OnReplacePad() {
  pad_tool::DeviceRow row;
  // The record is read again, so the pad dialog shows what the index holds now and not the text of
  // the list row. A scanner that can no longer be read ends here with an error, before a dialog
  // opens.
  if (m_selectedDeviceIndex < 0 || !pad_tool::ReadDeviceRow(m_selectedDeviceIndex, &row)) {
    m_statusText = _T("ERROR: Cannot access device information!");
  } else {
    COV_PadReplacementDlg dialog(m_selectedDeviceIndex, AnsiText(row.deviceType), AnsiText(row.serialNumber));
    INT_PTR ended = dialog.DoModal();
    // Its OK ends the dialog with 0: only a cancel is a cancel, and a dialog that never showed
    // stored nothing.
    if (ended == IDCANCEL)
      m_statusText = _T("Silicone pad dialog cancelled.");
    else if (ended < 0 || dialog.m_resultCode < 0)
      m_statusText = _T("ERROR: Cannot store silicone pad information!");
    else
      m_statusText = _T("OK: Successfully stored silicone pad information!");
  }
  // Copies m_statusText into the status field; without it the new text would not be seen.
  UpdateData(FALSE);
  GetDlgItem(IDC_UPDATE_DEVICE_LIST)->EnableWindow(TRUE);
  m_deviceList.EnableWindow(TRUE);
  GetDlgItem(IDOK)->EnableWindow(TRUE);
  UpdateButtons();
}

void CPadwellDlg::OnContextMenu(CWnd* window, CPoint point) {
  // The menu belongs to the list and acts on its selected row, so a click elsewhere or an empty
  // selection shows nothing.
  if (window != &m_deviceList) return;
  POSITION position = m_deviceList.GetFirstSelectedItemPosition();
  if (!position) return;
  int item = m_deviceList.GetNextSelectedItem(position);

  CMenu menu;
  if (!menu.LoadMenu(IDR_LIST_MENU)) return;
  CMenu* popup = menu.GetSubMenu(0);
  if (!popup) return;
  // The menu key: beside the selected row.
  if (point.x == -1 && point.y == -1) {
    CRect rect;
    m_deviceList.GetItemRect(item, &rect, LVIR_BOUNDS);
    // The row's rectangle is in list coordinates, but the menu is placed in screen coordinates.
    m_deviceList.ClientToScreen(&rect);
    point = CPoint(rect.left + 10, rect.top + 10);
  }
  // With TPM_RETURNCMD the chosen command comes back as the result and is not sent as a message,
  // so it is handled right here. Dismissing the menu gives 0, which matches no command.
  UINT command = static_cast<UINT>(
      popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, point.x, point.y, this));
  if (command == ID_COPY_SERIAL_NUMBER) CopyTextToClipboard(GetSafeHwnd(), m_deviceList.GetItemText(item, 1));
}
