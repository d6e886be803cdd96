#pragma once
// Version blocks: the version record a program carries in a section of its executable, read as
// the Windows version API reads a version resource, and the builder that makes one.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mfc/afxtypes.h"

// The size of the file's version block, 0 when it has none.
DWORD GetFileVersionInfoSize(LPCTSTR file, LPDWORD handle);
BOOL GetFileVersionInfo(LPCTSTR file, DWORD handle, DWORD size, LPVOID data);
// A value by its path ("\\VarFileInfo\\Translation", "\\StringFileInfo\\040904b0\\FileVersion");
// the length counts characters of a text value, bytes of a binary one.
BOOL VerQueryValue(LPCVOID block, LPCTSTR subBlock, LPVOID* value, PUINT length);
// The running program's file (module null) in at most size - 1 characters and a terminator.
DWORD GetModuleFileName(HMODULE module, LPTSTR file, DWORD size);

namespace afx_version {

// The executable's section that holds the block.
constexpr const char* kSectionName = ".orva_version";

struct Node {
  std::u16string key;
  bool text = false;
  std::vector<uint8_t> value;  // a text value's UTF-16 units with their terminator
  std::vector<Node> children;
};

// Header (length, value length, type), key, value and children, each 32-bit aligned.
std::vector<uint8_t> Serialize(const Node& root);

using Strings = std::vector<std::pair<std::u16string, std::u16string>>;
// The usual block: a string table for language and code page, and with translation, the
// translation entry that names it.
Node StandardBlock(uint16_t language, uint16_t codePage, const Strings& strings, bool withTranslation = true);

}  // namespace afx_version
