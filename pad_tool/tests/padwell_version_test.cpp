// The version-block reader: values by key from the block in an executable's section, versions
// rewritten with points and without blanks, and nothing from files without a sound block.
#include <elf.h>
#include <gtest/gtest.h>

#include <QString>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "mfc/version.h"
#include "orva_test/env.h"
#include "padwell/VersionInfo.h"

namespace {

using afx_version::Strings;

// A 64-bit ELF file with one section besides the name table.
void writeElf(const std::string& path, const std::string& sectionName, const std::vector<uint8_t>& data) {
  // Each NUL is built with an explicit length, since a plain "\0" would convert to an empty
  // string. The table opens with a NUL so that offset 0 is the empty name. For ".orva_version", 13
  // characters long, the section's name starts at 1 and ".shstrtab" at 2 + 13 = 15, the offsets
  // set as sh_name below.
  std::string names =
      std::string("\0", 1) + sectionName + std::string("\0", 1) + ".shstrtab" + std::string("\0", 1);
  Elf64_Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = ELFCLASS64;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_EXEC;
  header.e_machine = EM_X86_64;
  header.e_version = EV_CURRENT;
  header.e_ehsize = sizeof header;
  header.e_shentsize = sizeof(Elf64_Shdr);
  // Entry 0 stays all zero as ELF requires, entry 1 is the data and entry 2 the name table, which
  // e_shstrndx points to.
  header.e_shnum = 3;
  header.e_shstrndx = 2;
  // The parts lie as header, data, names, section table, with the table rounded up to a multiple
  // of 8. With 100 bytes of data and ".orva_version", the names start at 64 + 100 = 164, their 25
  // bytes end at 189, and the table starts at 192.
  uint64_t dataAt = sizeof header, namesAt = dataAt + data.size(),
           sectionsAt = (namesAt + names.size() + 7) / 8 * 8;
  header.e_shoff = sectionsAt;
  Elf64_Shdr sections[3] = {};
  sections[1].sh_name = 1;
  sections[1].sh_type = SHT_PROGBITS;
  sections[1].sh_offset = dataAt;
  sections[1].sh_size = data.size();
  sections[2].sh_name = static_cast<uint32_t>(2 + sectionName.size());
  sections[2].sh_type = SHT_STRTAB;
  sections[2].sh_offset = namesAt;
  sections[2].sh_size = names.size();
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(&header), sizeof header);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  out.write(names.data(), static_cast<std::streamsize>(names.size()));
  // Fills the gap before the section table, 0 to 7 bytes, so the literal's eight zeros are enough.
  out.write("\0\0\0\0\0\0\0\0", static_cast<std::streamsize>(sectionsAt - namesAt - names.size()));
  out.write(reinterpret_cast<const char*>(sections), sizeof sections);
}

std::vector<uint8_t> block(const Strings& strings, bool translation = true, uint16_t language = 0x0409) {
  return afx_version::Serialize(afx_version::StandardBlock(language, 0x04b0, strings, translation));
}

// The pointer leads into a temporary QString, so the return type must stay an owning string: the
// characters are copied before the temporary goes.
std::u16string u16(const char* text) {
  return reinterpret_cast<const char16_t*>(QString::fromUtf8(text).utf16());
}

TEST(VersionBlockReader, ValuesByKey) {
  const Strings usual = {{u"FileVersion", u"7, 5, 3, 71"},
                         {u"ProductVersion", u" 1 ,2 "},
                         {u"CompanyName", u"Pad, Tools Test"},
                         {u"FileDescription", u"Pad tool"}};
  std::vector<uint8_t> corrupt = block(usual);
  // Read as a little-endian 16-bit number, the two bytes give 0x7FFF, or 32767.
  corrupt[0] = 0xFF;  // the block claims more than the section holds
  corrupt[1] = 0x7F;
  std::vector<uint8_t> badChild = block(usual);
  badChild[badChild.size() / 2] ^= 0xFF;

  struct Case {
    const char* name;
    std::string section;
    std::vector<uint8_t> data;
    const char* key;
    const char* value;
  } cases[] = {
      {"version with commas and blanks", ".orva_version", block(usual), "FileVersion", "7.5.3.71"},
      {"any key naming a version", ".orva_version", block(usual), "ProductVersion", "1.2"},
      {"other values unchanged", ".orva_version", block(usual), "CompanyName", "Pad, Tools Test"},
      {"keys are not case-sensitive", ".orva_version", block(usual), "filedescription", "Pad tool"},
      {"missing key", ".orva_version", block(usual), "LegalCopyright", ""},
      {"no translation", ".orva_version", block(usual, false), "FileVersion", ""},
      {"translation without its table", ".orva_version", afx_version::Serialize([&] {
         afx_version::Node n = afx_version::StandardBlock(0x0409, 0x04b0, usual);
         // The bytes are the little-endian words 0x0407 and 0x04b0, while the strings stay under
         // 0x0409, so the translation names a table the block lacks.
         n.children[1].children[0].value = {0x07, 0x04, 0xb0, 0x04};  // German
         return n;
       }()),
       "FileVersion", ""},
      {"no version section", ".data", block(usual), "FileVersion", ""},
      {"block longer than its section", ".orva_version", corrupt, "FileVersion", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one path; opening the stream for output empties the file left by the case
    // before.
    std::string path = orva_test::TestDir() + "/program";
    writeElf(path, c.section, c.data);
    // The old text shows whether a lookup that finds nothing also clears the caller's string.
    CString value(u"stale");
    int length = GetVersionInfoString(u16(path.c_str()).c_str(), u16(c.key).c_str(), value);
    EXPECT_EQ(c.value, value.ToQString().toStdString());
    EXPECT_EQ(value.GetLength(), length);
  }
  // A damaged block never reads outside itself, whatever it gives.
  std::string path = orva_test::TestDir() + "/damaged";
  writeElf(path, ".orva_version", badChild);
  CString value;
  // Which field the flipped byte belongs to depends on the block's layout, so no result is
  // expected here.
  GetVersionInfoString(u16(path.c_str()).c_str(), u"FileVersion", value);
}

TEST(VersionBlockReader, FilesWithoutBlock) {
  std::string text = orva_test::TestDir() + "/notes.txt";
  // The unnamed stream closes at the end of this statement, so the text is in the file before the
  // reader opens it.
  std::ofstream(text) << "no executable";
  for (const std::string& path : {text, orva_test::TestDir() + "/missing", std::string()}) {
    SCOPED_TRACE(path);
    CString value(u"stale");
    EXPECT_EQ(0, GetVersionInfoString(u16(path.c_str()).c_str(), u"FileVersion", value));
    EXPECT_TRUE(value.IsEmpty());
  }
}

TEST(VersionBlockReader, RunningProgram) {
  CString value;
  EXPECT_EQ(8, GetModuleVersionInfoString(nullptr, u"FileVersion", value));
  EXPECT_EQ("7.5.3.71", value.ToQString().toStdString());
}

}  // namespace
