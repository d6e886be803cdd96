#pragma once
// The application object and the program's start; the wait cursor.
#include "mfc/CString.h"
#include "mfc/CWnd.h"

class CWinApp {
 public:
  // The program has one application object; its constructor makes it the current one.
  explicit CWinApp(LPCTSTR appName = nullptr);
  virtual ~CWinApp();

  // False ends the program when it returns.
  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }
  virtual int Run();

  CString m_pszAppName;
  CWnd* m_pMainWnd = nullptr;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
int AfxMessageBox(LPCTSTR text, UINT type = MB_OK);
// The program's start: the Qt application, then the application object's InitInstance.
int AfxWinMain(int argc, char** argv);

struct INITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
};
constexpr DWORD ICC_WIN95_CLASSES = 0x00FF;
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls);

class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
};
