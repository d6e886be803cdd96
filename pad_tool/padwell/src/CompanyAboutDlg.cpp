/*
 * Fills the about box when it opens: the logo is loaded from the resources and scaled to a fixed
 * size, and the text fields are read from the running module's version information. The scaled
 * bitmap is kept in m_logo because the picture control goes on showing it after OnInitDialog has
 * returned.
 */
#include "padwell/CompanyAboutDlg.h"

#include "mfc/CWinApp.h"
#include "padwell/VersionInfo.h"
#include "padwell/resource.h"

namespace {

constexpr int kLogoWidth = 165;
constexpr int kLogoHeight = 56;

}  // namespace

CCompanyAboutDlg::CCompanyAboutDlg(const CString& title, CWnd* parent)
    : CDialog(IDD_ABOUTBOX, parent), m_title(title) {}

void CCompanyAboutDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_LOGO, m_picture);
}

BOOL CCompanyAboutDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(m_title);

  CBitmap source;
  if (source.Attach(static_cast<HBITMAP>(LoadImage(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDB_LOGO),
                                                   IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)))) {
    CClientDC dc(this);
    CDC from, to;
    from.CreateCompatibleDC(&dc);
    to.CreateCompatibleDC(&dc);
    m_logo.DeleteObject();
    // Made from the window's DC: a fresh memory DC holds a monochrome bitmap, so one compatible
    // with it would lose the colours.
    m_logo.CreateCompatibleBitmap(&dc, kLogoWidth, kLogoHeight);
    BITMAP info{};
    source.GetBitmap(&info);
    CBitmap* oldFrom = from.SelectObject(&source);
    CBitmap* oldTo = to.SelectObject(&m_logo);
    to.SetStretchBltMode(HALFTONE);
    to.StretchBlt(0, 0, kLogoWidth, kLogoHeight, &from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    // A bitmap must leave its DC before it is used elsewhere or deleted.
    from.SelectObject(oldFrom);
    to.SelectObject(oldTo);
    m_picture.SetBitmap(m_logo);
  }

  const struct {
    int id;
    LPCTSTR key;
  } fields[] = {{IDC_FILE_DESCRIPTION, _T("FileDescription")},
                {IDC_FILE_VERSION, _T("FileVersion")},
                {IDC_COMPANY_NAME, _T("CompanyName")},
                {IDC_LEGAL_COPYRIGHT, _T("LegalCopyright")}};
  for (const auto& field : fields) {
    CString value;
    GetModuleVersionInfoString(nullptr, field.key, value);
    GetDlgItem(field.id)->SetWindowText(value);
  }
  return TRUE;
}
