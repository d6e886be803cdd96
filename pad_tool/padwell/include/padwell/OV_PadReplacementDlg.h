#pragma once
// Padwell's pad dialog: which scanner, and whether its pad was fitted or removed.
#include "mfc/CDialog.h"

class COV_PadReplacementDlg : public CDialog {
 public:
  COV_PadReplacementDlg(int deviceIndex, const CString& deviceType, const CString& serialNumber,
                        CWnd* parent = nullptr);

  int m_resultCode = 0;
  int m_selectedRadio = 0;
  int m_deviceIndex;
  CString m_deviceType;
  CString m_serialNumber;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  afx_msg void OnOK() override;

  DECLARE_MESSAGE_MAP()
};
