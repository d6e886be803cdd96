#pragma once
// CWnd: a window (a widget) with its message map. Messages come from the widgets' Qt signals and
// events; a class's map sends them to its handlers, and what no map takes goes to DefWindowProc.
#include <memory>

#include "mfc/CString.h"
#include "mfc/afxtypes.h"

class CWnd;
class CMenu;
class CDataExchange;

struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  UINT nCode;  // the notification code of WM_COMMAND and WM_NOTIFY
  UINT nID;    // the control of WM_COMMAND and WM_NOTIFY
  void (*pfn)(CWnd* target, WPARAM wParam, LPARAM lParam, LRESULT* result);
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                   \
 protected:                                     \
  static const AFX_MSGMAP* GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)        \
  const AFX_MSGMAP* theClass::GetMessageMap() const { \
    return GetThisMessageMap();                       \
  }                                                   \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {   \
    using ThisClass = theClass;                       \
    using TheBaseClass = baseClass;                   \
    static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                    \
  { 0, 0, 0, nullptr }                                                       \
  }                                                                          \
  ;                                                                          \
  static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
  return &map;                                                               \
  }

#define ON_BN_CLICKED(id, memberFxn)              \
  {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), \
   [](CWnd* w, WPARAM, LPARAM, LRESULT*) { (static_cast<ThisClass*>(w)->*(memberFxn))(); }},
#define ON_COMMAND(id, memberFxn) ON_BN_CLICKED(id, memberFxn)
#define ON_NOTIFY(code, id, memberFxn)                                                                    \
  {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), [](CWnd* w, WPARAM, LPARAM l, LRESULT* r) { \
     (static_cast<ThisClass*>(w)->*(memberFxn))(reinterpret_cast<NMHDR*>(l), r);                          \
   }},
#define ON_WM_SYSCOMMAND()                                                \
  {WM_SYSCOMMAND, 0, 0, [](CWnd* w, WPARAM wp, LPARAM lp, LRESULT*) {     \
     static_cast<ThisClass*>(w)->OnSysCommand(static_cast<UINT>(wp), lp); \
   }},
#define ON_WM_CONTEXTMENU()                                                                  \
  {WM_CONTEXTMENU, 0, 0, [](CWnd* w, WPARAM wp, LPARAM lp, LRESULT*) {                       \
     static_cast<ThisClass*>(w)->OnContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(wp)), \
                                               CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp)));  \
   }},

class CWnd {
 public:
  CWnd();
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }

  // The permanent object of a window, else a temporary one that lives as long as the window.
  static CWnd* FromHandle(HWND window);
  // Binds this object to a window (DDX_Control); it lets go when the window goes.
  BOOL SubclassWindow(HWND window);
  HWND Detach();

  CWnd* GetDlgItem(int id) const;
  int GetDlgCtrlID() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  void SetWindowText(LPCTSTR text);
  void GetWindowText(CString& text) const;
  void SetIcon(HICON icon, BOOL big);
  CMenu* GetSystemMenu(BOOL revert);
  void ClientToScreen(LPRECT rect) const;
  void ClientToScreen(LPPOINT point) const;
  int MessageBox(LPCTSTR text, LPCTSTR caption = nullptr, UINT type = MB_OK);

  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  virtual void DoDataExchange(CDataExchange*) {}

  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  afx_msg void OnSysCommand(UINT id, LPARAM lParam);
  afx_msg void OnContextMenu(CWnd*, CPoint) {}

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  std::unique_ptr<CMenu> systemMenu_;
};

// Data exchange between a dialog's controls and its members.
class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate)
      : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
};

void DDX_Text(CDataExchange* dx, int id, CString& value);
// The index of the checked button of the group that starts with id (-1: none).
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

// The widget of a dialog's control (its object name is the identifier).
HWND AfxControlWidget(HWND dialog, int id);
