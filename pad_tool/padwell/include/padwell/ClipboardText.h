#pragma once
#include "mfc/CString.h"

// Puts text on the clipboard as UTF-16; whether the clipboard was closed successfully (false,
// and the clipboard unchanged, when it cannot be opened).
bool CopyTextToClipboard(HWND window, const CString& text);
