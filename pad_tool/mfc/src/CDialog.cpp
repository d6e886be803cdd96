/*
 * Runs a resource-described dialog as a modal Qt window for as long as DoModal is on the stack.
 * The dialog object is bound to that window first, then OnInitDialog fills the controls, then the
 * event loop runs until EndDialog supplies the result.
 */
#include "mfc/CDialog.h"

#include <QApplication>

#include "dialog_window.h"
#include "mfc/CWinApp.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

INT_PTR CDialog::DoModal() {
  const DialogResource* resource = AfxFindDialog(m_nIDTemplate);
  if (!resource || m_hWnd) return -1;
  // Without a parent the dialog belongs to the program's main window, as an owned window does.
  QWidget* parent = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : QApplication::activeModalWidget();
  if (!parent && AfxGetApp() && AfxGetApp()->m_pMainWnd) parent = AfxGetApp()->m_pMainWnd->GetSafeHwnd();
  DialogWindow window(*resource, this, parent);
  SubclassWindow(&window);
  INT_PTR result = -1;
  // Needs the binding made just above, since UpdateData finds the controls through m_hWnd.
  OnInitDialog();
  result = window.exec();
  // Clears m_hWnd before the local window is destroyed, so DoModal can be called again.
  Detach();
  return result;
}

void CDialog::EndDialog(int result) {
  if (auto* window = qobject_cast<QDialog*>(m_hWnd)) window->done(result);
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() {
  EndDialog(IDCANCEL);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // A dialog takes its close as the cancel command.
  if (message == WM_CLOSE) return SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED));
  return CWnd::DefWindowProc(message, wParam, lParam);
}
