#pragma once
// The About dialog: the logo and fields of the program's version block.
#include "mfc/CDialog.h"
#include "mfc/gdi.h"

class CCompanyAboutDlg : public CDialog {
 public:
  explicit CCompanyAboutDlg(const CString& title, CWnd* parent = nullptr);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;

  CString m_title;
  CStatic m_picture;
  // The stretched logo the picture control shows.
  CBitmap m_logo;
};
