#pragma once
// Movable global memory and the clipboard: data handed over on an open clipboard reaches the
// desktop's clipboard when it is closed. CF_UNICODETEXT is UTF-16 with a terminator.
#include "mfc/afxtypes.h"

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
SIZE_T GlobalSize(HGLOBAL memory);
// Null when freed.
HGLOBAL GlobalFree(HGLOBAL memory);

// Fails while another window has the clipboard open.
BOOL OpenClipboard(HWND owner);
BOOL EmptyClipboard();
// The clipboard owns the memory from a successful call on.
HANDLE SetClipboardData(UINT format, HANDLE data);
BOOL CloseClipboard();
