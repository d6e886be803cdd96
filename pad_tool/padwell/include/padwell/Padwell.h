#pragma once
// Padwell's application object.
#include "mfc/CWinApp.h"

class CPadwellApp : public CWinApp {
 public:
  CPadwellApp();
  // Runs the main dialog; false, so the program ends when it returns.
  BOOL InitInstance() override;
};
