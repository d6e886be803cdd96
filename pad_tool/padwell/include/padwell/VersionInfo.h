#pragma once
// Text values of a file's version block, by key.
#include "mfc/CString.h"

// The value's length (0 when there is none); a version (a key containing "Version") has its
// commas turned into points and its blanks removed.
int GetVersionInfoString(LPCTSTR file, LPCTSTR key, CString& output);
int GetModuleVersionInfoString(HMODULE module, LPCTSTR key, CString& output);
