#pragma once
#include <string>

#include "mfc/CString.h"

// A text of a device record, from the ANSI code page, in at most 259 characters.
inline CString AnsiText(const std::string& bytes) {
  char16_t wide[MAX_PATH] = {};
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), wide, MAX_PATH - 1);
  return CString(wide);
}
