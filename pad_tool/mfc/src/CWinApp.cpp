/*
 * Ties the single application object to Qt's event loop. Its constructor registers it, so it must
 * exist before AfxWinMain runs, which then creates Qt's application if needed, calls InitInstance,
 * and enters Run only when that returned true.
 */
#include "mfc/CWinApp.h"

#include <QApplication>
#include <memory>

namespace {

CWinApp* g_app = nullptr;

}  // namespace

CWinApp::CWinApp(LPCTSTR appName) : m_pszAppName(appName) {
  g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

int CWinApp::Run() {
  return QApplication::exec();
}

CWinApp* AfxGetApp() {
  return g_app;
}

HINSTANCE AfxGetInstanceHandle() {
  return nullptr;
}

int AfxMessageBox(LPCTSTR text, UINT type) {
  CWnd* main = g_app ? g_app->m_pMainWnd : nullptr;
  // An unbound window has no handle, so the box opens without a parent.
  CWnd none;
  return (main ? main : &none)->MessageBox(text, nullptr, type);
}

int AfxWinMain(int argc, char** argv) {
  std::unique_ptr<QApplication> qt;
  // An application that already exists is used and left alive afterwards.
  if (!QApplication::instance()) qt = std::make_unique<QApplication>(argc, argv);
  CWinApp* app = AfxGetApp();
  if (!app) return -1;
  if (app->m_pszAppName.IsEmpty()) app->m_pszAppName = CString(QCoreApplication::applicationName());
  if (!app->InitInstance()) return app->ExitInstance();
  int result = app->Run();
  app->ExitInstance();
  return result;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls) {
  return controls != nullptr;
}

CWaitCursor::CWaitCursor() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

CWaitCursor::~CWaitCursor() {
  QApplication::restoreOverrideCursor();
}
