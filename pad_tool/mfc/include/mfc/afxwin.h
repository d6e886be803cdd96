#pragma once
// The MFC-shaped layer in one include.
#include "mfc/CDialog.h"
#include "mfc/CListCtrl.h"
#include "mfc/CMenu.h"
#include "mfc/CString.h"
#include "mfc/CWinApp.h"
#include "mfc/CWnd.h"
#include "mfc/afxtypes.h"
#include "mfc/clipboard.h"
#include "mfc/gdi.h"
#include "mfc/resources.h"
#include "mfc/version.h"
