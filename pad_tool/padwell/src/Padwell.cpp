/*
 * Sets the resource table in the constructor, so that it is there before a dialog is built, then
 * runs the main dialog between ORVA_InitAPI and ORVA_ExitAPI. InitInstance returns FALSE even on
 * success, since the work is over once DoModal returns.
 */
#include "padwell/Padwell.h"

#include "orvanta/Orvanta.h"
#include "padwell/PadwellDlg.h"
#include "padwell/resources.h"

CPadwellApp::CPadwellApp() : CWinApp(_T("Padwell")) {
  AfxSetResourceTable(&PadwellResources());
}

BOOL CPadwellApp::InitInstance() {
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  CWinApp::InitInstance();

  int started = ORVA_InitAPI();
  if (started < 0) {
    CString text;
    text.Format(_T("OVT API initialization failed with code %d"), started);
    AfxMessageBox(text, MB_ICONEXCLAMATION);
    return FALSE;
  }
  CPadwellDlg dialog;
  m_pMainWnd = &dialog;
  dialog.DoModal();
  m_pMainWnd = nullptr;
  ORVA_ExitAPI();
  return FALSE;
}
