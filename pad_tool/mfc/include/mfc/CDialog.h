#pragma once
// CDialog: a modal dialog built from its resource table entry.
#include "mfc/CWnd.h"

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT idTemplate, CWnd* parent = nullptr)
      : m_nIDTemplate(idTemplate), m_pParentWnd(parent) {}

  // The value given to EndDialog, or -1 when the dialog cannot be built.
  virtual INT_PTR DoModal();
  void EndDialog(int result);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();

  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;

 protected:
  LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  DECLARE_MESSAGE_MAP()
};
