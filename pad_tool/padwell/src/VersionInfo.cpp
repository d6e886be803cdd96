/*
 * Reads one named string from a file's version resource, in the first language the resource lists.
 * Both functions return the length of the text, and leave the output empty and return 0 when a
 * step fails.
 */
#include "padwell/VersionInfo.h"

#include <cstring>
#include <vector>

#include "mfc/version.h"

namespace {

struct LANGANDCODEPAGE {
  WORD wLanguage;
  WORD wCodePage;
};

}  // namespace

int GetVersionInfoString(LPCTSTR file, LPCTSTR key, CString& output) {
  output.Empty();
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSize(file, &handle);
  if (size == 0) return 0;
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfo(file, handle, size, block.data())) return 0;

  LPVOID translation = nullptr;
  UINT bytes = 0;
  if (!VerQueryValue(block.data(), _T("\\VarFileInfo\\Translation"), &translation, &bytes) ||
      bytes < sizeof(LANGANDCODEPAGE))
    return 0;
  LANGANDCODEPAGE first;
  std::memcpy(&first, translation, sizeof first);

  CString subBlock;
  // The strings are filed under language and code page in hex: 0x0409 and 0x04b0 with
  // "FileVersion" give \StringFileInfo\040904b0\FileVersion.
  subBlock.Format(_T("\\StringFileInfo\\%04x%04x\\%s"), first.wLanguage, first.wCodePage, key);
  LPVOID value = nullptr;
  UINT length = 0;
  if (!VerQueryValue(block.data(), subBlock, &value, &length) || length == 0) return 0;
  // The length is in characters, not bytes, hence the factor in the copy below.
  std::u16string text(length, u'\0');
  std::memcpy(&text[0], value, length * sizeof(char16_t));
  CString found(text.c_str());
  if (CString(key).Find(_T("Version")) >= 0) {
    found.Replace(u',', u'.');
    found.Remove(u' ');
  }
  output = found;
  return output.GetLength();
}

int GetModuleVersionInfoString(HMODULE module, LPCTSTR key, CString& output) {
  TCHAR file[MAX_PATH] = {};
  if (GetModuleFileName(module, file, MAX_PATH) == 0) {
    output.Empty();
    return 0;
  }
  return GetVersionInfoString(file, key, output);
}
