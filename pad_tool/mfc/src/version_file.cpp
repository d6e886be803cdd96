// A program's version block, read from the section of its executable file.
#include <elf.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "mfc/version.h"

namespace {

uint16_t get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The section's bytes; empty when the file is no 64-bit ELF file or has no such section.
std::vector<uint8_t> readSection(LPCTSTR file) {
  if (!file) return {};
  std::ifstream in(QFile::encodeName(QString::fromUtf16(file)).toStdString(), std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  const auto size = static_cast<uint64_t>(in.tellg());
  // Reads only ranges that lie within the file. Comparing with size - offset avoids a sum that
  // could overflow: in a file of 100 bytes, 20 bytes at offset 90 are refused because 20 exceeds
  // 10.
  auto readAt = [&](uint64_t offset, void* to, uint64_t bytes) {
    if (offset > size || bytes > size - offset) return false;
    in.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(in.read(static_cast<char*>(to), static_cast<std::streamsize>(bytes)));
  };
  Elf64_Ehdr header;
  // The section headers are read below as one array, so their stored size must equal the
  // structure's. The name table's index must be below the count, which also rules out a file
  // without sections.
  if (!readAt(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
      header.e_shstrndx >= header.e_shnum)
    return {};
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!readAt(header.e_shoff, sections.data(), sizeof(Elf64_Shdr) * sections.size())) return {};
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  // One extra zero byte ends the last name even if the table does not.
  std::vector<char> nameBytes(names.sh_size + 1, 0);
  if (!readAt(names.sh_offset, nameBytes.data(), names.sh_size)) return {};
  const std::string wanted = afx_version::kSectionName;
  for (const Elf64_Shdr& s : sections) {
    // The name offset is checked before it is used as an index.
    if (s.sh_name >= names.sh_size || s.sh_type != SHT_PROGBITS) continue;
    if (wanted != &nameBytes[s.sh_name]) continue;
    // A block needs its six header bytes, and its 16-bit length cannot describe more than 0xFFFF.
    if (s.sh_size < 6 || s.sh_size > 0xFFFF) return {};
    std::vector<uint8_t> bytes(s.sh_size);
    if (!readAt(s.sh_offset, bytes.data(), bytes.size())) return {};
    // The block's own length must lie within the section.
    if (get16(bytes.data()) > bytes.size()) return {};
    return bytes;
  }
  return {};
}

}  // namespace

// The size is that of the whole section, which may exceed the block's own length by padding. Zero
// means that no usable block was found.
DWORD GetFileVersionInfoSize(LPCTSTR file, LPDWORD handle) {
  if (handle) *handle = 0;
  return static_cast<DWORD>(readSection(file).size());
}

BOOL GetFileVersionInfo(LPCTSTR file, DWORD, DWORD size, LPVOID data) {
  std::vector<uint8_t> bytes = readSection(file);
  // The buffer must hold the block's own length, but not the padding after it. With a section of
  // 64 bytes and a block of 62, a size of 62 is enough and 62 bytes are copied.
  if (bytes.empty() || !data || size < get16(bytes.data())) return FALSE;
  std::memcpy(data, bytes.data(), std::min<size_t>(size, bytes.size()));
  return TRUE;
}

DWORD GetModuleFileName(HMODULE, LPTSTR file, DWORD size) {
  if (!file || size == 0) return 0;
  char path[4096];
  // readlink writes no terminator, so the name is built from the returned count.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return 0;
  QString name = QFile::decodeName(QByteArray(path, static_cast<int>(n)));
  // One unit is kept for the terminator. A name of 20 units in a buffer of 10 is cut to 9, and 9
  // is returned.
  DWORD units = std::min<DWORD>(static_cast<DWORD>(name.size()), size - 1);
  std::memcpy(file, name.utf16(), units * sizeof(char16_t));
  file[units] = 0;
  return units;
}
