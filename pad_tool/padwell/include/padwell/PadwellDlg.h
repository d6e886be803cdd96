#pragma once
// Padwell's main dialog: the device list, the pad button and the status text.
#include "mfc/CDialog.h"
#include "mfc/CListCtrl.h"

class CPadwellDlg : public CDialog {
 public:
  explicit CPadwellDlg(CWnd* parent = nullptr);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  afx_msg void RefreshDeviceList();
  afx_msg void UpdateButtons(NMHDR* header = nullptr, LRESULT* result = nullptr);
  afx_msg void OnReplacePad();
  afx_msg void OnContextMenu(CWnd* window, CPoint point);

  DECLARE_MESSAGE_MAP()

  CListCtrl m_deviceList;
  CString m_statusText;
  int m_selectedDeviceIndex = -1;
};
