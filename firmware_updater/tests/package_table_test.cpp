// Package files written into the test's folder, read as the updater reads them: the package
// each gives, or why it is refused; the minimum-version gate; the CRC-32 check of a file.
#include <fstream>

#include <gtest/gtest.h>

#include "firmware_updater/FirmwarePackage.h"
#include "firmware_updater/PackageLookup.h"
#include "orva_test/env.h"

namespace {

// Binary mode keeps the bytes as given, which the cases with UTF-8 and invalid bytes depend on.
std::string write(const std::string& name, const std::string& text) {
  std::string path = orva_test::TestDir() + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// "key: version | B path type crc | M path ..." per entry, entries separated by "; ", with the
// package folder written as "@".
std::string summary(const FirmwarePackage& package, const std::string& folder) {
  std::string text;
  for (const auto& [key, entry] : package) {
    if (!text.empty()) text += "; ";
    text += std::to_string(key) + ": " + entry.version;
    for (const auto& f : entry.files) {
      // The test folder differs between environments; replacing it with "@" lets the expected
      // texts be constants. A path outside the folder is shown in full, so a wrong prefix would be
      // seen.
      std::string path =
          f.path.compare(0, folder.size(), folder) == 0 ? "@" + f.path.substr(folder.size()) : f.path;
      char crc[16];
      // Eight digits with leading zeros, so "1a" in a package appears as 0000001a and a missing or
      // unreadable CRC as 00000000.
      std::snprintf(crc, sizeof crc, "%08x", f.crc32);
      text += std::string(" | ") + (f.kind == FirmwareFileEntry::Binary ? "B " : "M ") + path + " " +
              f.blockTypeName + " " + crc;
    }
  }
  return text;
}

// The package the text gives, or "refused: <why>".
// Each reading gets a file of its own: the settings reader caches files by path, size and
// time stamp, so two same-sized packages written within one tick would read alike.
std::string read(const std::string& text) {
  // Static, so the numbering runs on across all tests in this process and no file name is used
  // twice.
  static int serial = 0;
  std::string path = write("package" + std::to_string(++serial) + ".fwu", text);
  PackageLookup lookup(QString::fromStdString(path));
  // Key 99 is a sentinel. After a refusal it must still be there, since ReadFirmwarePackage
  // assigns its result at the very end; after a success it must be gone, or it would show up in
  // the summary.
  FirmwarePackage package{{99, {"kept", {}}}};
  if (!ReadFirmwarePackage(QString::fromStdString(orva_test::TestDir()), lookup, &package)) {
    EXPECT_EQ(1u, package.count(99)) << "a refused package replaced the loaded one";
    return "refused: " + lookup.Why();
  }
  return summary(package, orva_test::TestDir());
}

// Makes a package with the single key 7 and n complete binary files, f1 to fn, with a count that
// matches the entries written.
std::string files(int n) {
  std::string text = "[TOC]\nV01=7\n[7]\nVERSION=7.1\nBINFILES=" + std::to_string(n) + "\n";
  for (int i = 1; i <= n; ++i) {
    char key[16];
    // Two digits are the minimum width, as in the reader: 1 gives BIN_01_, 10 gives BIN_10_ and
    // 100 gives BIN_100_.
    std::snprintf(key, sizeof key, "BIN_%02d_", i);
    // The CRC is written in decimal digits but read as hexadecimal. File 10 therefore has the
    // value 0x10 and is printed as 00000010, which looks like its number.
    text += std::string(key) + "FNAME=f" + std::to_string(i) + "\n" + key + "FTYPE=HALVIK_USER\n" + key +
            "CRC32=" + std::to_string(i) + "\n";
  }
  return text;
}

// One row of the table: the label for failure messages, the package text, and either the expected
// summary or the full refusal text.
struct PackageCase {
  const char* name;
  std::string text;
  std::string expected;
};

// Runs each text through both PackageLookup and ReadFirmwarePackage, so a row fails if either
// changes its rules. The refusal texts are compared word for word; rewording one in the code means
// changing it here too.
TEST(FirmwarePackage, FileTextGivesPackageOrRefusal) {
  // V03 is left out on purpose. The reader asks for V01, V02 and V03 and stops at the first one
  // missing, so V04 and section 20 must not appear in the result.
  const std::string two =
      "[TOC]\nMINAPPVER=1.2\nV01=12\nV02=15\nV04=20\n"
      "[12]\nVERSION=12.5\nBINFILES=2\nBIN_01_FNAME=user.bin\nBIN_01_FTYPE=HALVIK_USER\nBIN_01_CRC32="
      "DEADBEEF\n"
      "BIN_02_FNAME=fpga.bin\nBIN_02_FTYPE=HALVIK_FPGA\nBIN_02_CRC32=deadbeef\n"
      "MACFILES=1\nMAC_01_FNAME=setup.mac\nMAC_01_CRC32=1a\n"
      "[15]\nVERSION=15.1\n[20]\nVERSION=20.0\n";
  // Some rows turn on the difference between a missing and an odd value. A written V01=-1 equals
  // the fallback for a missing key and ends the list, while V01=first is turned into key 0. A
  // count gets no such leniency: "2 files" is refused. An index in another form, such as BIN_2_ or
  // BIN_002_, is not counted, so BINFILES=2 with just BIN_01_ in the proper form is one too many.
  const PackageCase cases[] = {
      {"two keys; the gap ends the list; upper- and lower-case CRCs read alike", two,
       "12: 12.5 | B @/user.bin HALVIK_USER deadbeef | B @/fpga.bin HALVIK_FPGA deadbeef | M @/setup.mac "
       "UNUSED "
       "0000001a; 15: 15.1"},
      {"no table of contents: no entries", "[TOC]\nMINAPPVER=1.2\n", ""},
      {"a key that is not a number is key 0", "[TOC]\nV01=first\n[0]\nVERSION=zero\n", "0: zero"},
      {"-1 ends the list", "[TOC]\nV01=-1\nV02=5\n[5]\nVERSION=5\n", ""},
      {"a key listed twice gives one entry", "[TOC]\nV01=5\nV02=5\n[5]\nVERSION=5.0\n", "5: 5.0"},
      {"values are not checked here",
       "[TOC]\nV01=5\n[5]\nBINFILES=1\nBIN_01_FTYPE=NO_SUCH\nBIN_01_CRC32=xyz\n",
       "5:  | B @/ NO_SUCH 00000000"},
      {"UTF-8 text", "[TOC]\nV01=5\n[5]\nVERSION=5.0 \xC3\xBC\nMACFILES=1\nMAC_01_FNAME=\xC3\xA9.mac\n",
       "5: 5.0 \xC3\xBC | M @/\xC3\xA9.mac UNUSED 00000000"},
      {"blanks around keys and values", "[TOC]\n V01 = 5 \n[5]\nVERSION = 5.0\n", "5: 5.0"},
      // What the settings reader takes otherwise than a plain key=value reading: refused.
      {"a comma makes a list", "[TOC]\nV01=5\n[5]\nVERSION=5.0, beta\n",
       "refused: the value of 5/VERSION is read otherwise than written"},
      {"a semicolon cuts the value", "[TOC]\nV01=5\n[5]\nVERSION=5.0;beta\n",
       "refused: the value of 5/VERSION is read otherwise than written"},
      {"quotes are dropped", "[TOC]\nV01=5\n[5]\nVERSION=\"5.0\"\n",
       "refused: the value of 5/VERSION is read otherwise than written"},
      {"a backslash is an escape", "[TOC]\nV01=5\n[5]\nMACFILES=1\nMAC_01_FNAME=sub\\fw.mac\n",
       "refused: the value of 5/MAC_01_FNAME is read otherwise than written"},
      {"a key in another case", "[TOC]\nV01=5\n[5]\nVERSION=5.0\nbinfiles=1\n",
       "refused: key 5/BINFILES is written in another form"},
      {"a section in another case", "[toc]\nV01=5\n", "refused: key TOC/V01 is written in another form"},
      {"a key given twice", "[TOC]\nV01=5\nV01=6\n[5]\n[6]\n",
       "refused: the value of TOC/V01 is read otherwise than written"},
      {"a count that is not a number", "[TOC]\nV01=5\n[5]\nBINFILES=2 files\n",
       "refused: the value of 5/BINFILES is not a number"},
      {"not UTF-8", "[TOC]\nV01=5\n[5]\nVERSION=5.0 \xFC\n", "refused: the file is not UTF-8 text"},
      // File counts: never more than the entries written, never negative.
      {"a negative count", "[TOC]\nV01=5\n[5]\nBINFILES=-5\nMACFILES=1\nMAC_01_FNAME=setup.mac\n",
       "refused: the count 5/BINFILES=-5 is negative or more than the entries written"},
      {"one file more than written", "[TOC]\nV01=5\n[5]\nMACFILES=2\nMAC_01_FNAME=a.mac\n",
       "refused: the count 5/MACFILES=2 is negative or more than the entries written"},
      {"the largest count", "[TOC]\nV01=5\n[5]\nBINFILES=2147483647\nBIN_01_FNAME=a\n",
       "refused: the count 5/BINFILES=2147483647 is negative or more than the entries written"},
      {"a macro file's type is not one of its fields",
       "[TOC]\nV01=5\n[5]\nMACFILES=1\nMAC_01_FTYPE=HALVIK_USER\n",
       "refused: the count 5/MACFILES=1 is negative or more than the entries written"},
      {"indexes the reader never writes hold no entry",
       "[TOC]\nV01=5\n[5]\nBINFILES=2\nBIN_01_FNAME=a\nBIN_2_FNAME=b\nBIN_002_FNAME=c\nBIN_00_FNAME=d\n",
       "refused: the count 5/BINFILES=2 is negative or more than the entries written"},
      {"an entry with one field is written; fewer counted than written",
       "[TOC]\nV01=5\n[5]\nBINFILES=2\nBIN_01_FNAME=a\nBIN_02_CRC32=2\nMACFILES=1\nMAC_01_FNAME=m\n"
       "MAC_02_FNAME=n\n",
       "5:  | B @/a  00000000 | B @/  00000002 | M @/m UNUSED 00000000"},
      {"ten files carry the index 10", files(10),
       "7: 7.1 | B @/f1 HALVIK_USER 00000001 | B @/f2 HALVIK_USER 00000002 | B @/f3 HALVIK_USER 00000003 | B "
       "@/f4 "
       "HALVIK_USER 00000004 | B @/f5 HALVIK_USER 00000005 | B @/f6 HALVIK_USER 00000006 | B @/f7 "
       "HALVIK_USER 00000007 | "
       "B @/f8 HALVIK_USER 00000008 | B @/f9 HALVIK_USER 00000009 | B @/f10 HALVIK_USER 00000010"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round builds a new lookup, so a refusal in one row cannot carry over into the next.
    EXPECT_EQ(c.expected, read(c.text));
  }
}

// The step from two to three digits has to agree in two places: the key the reader asks for and
// the index form that Entries counts. If Entries missed "100" it would find 99 entries, and the
// count of 100 would be refused.
TEST(FirmwarePackage, TheHundredthFileCarriesTheIndex100) {
  std::string text = read(files(100));
  EXPECT_NE(std::string::npos, text.find("| B @/f100 HALVIK_USER 00000100")) << text;
  // The neighbour with two digits is checked too, to show that the longer index does not change
  // the padding of those before it.
  EXPECT_NE(std::string::npos, text.find("| B @/f99 HALVIK_USER 00000099"));
}

// Parsing and accepting are separate steps, and the rows state a result for each. Acceptance needs
// the same major number and a minor number that is not higher than the updater's own.
TEST(FirmwarePackage, MinimumVersionGate) {
  struct Gate {
    const char* text;
    bool readable, accepted;
  };
  // The rows fit an updater of version 1.2, and have to be revised when kUpdaterMajor or
  // kUpdaterMinor changes. Parsing stops after the second number, so "1.2.7" and "1.2beta" both
  // read as 1.2; "1" yields one number and "x1.2" none, which makes them unreadable.
  const Gate cases[] = {{"1.2", true, true},   {"1.0", true, true},   {"1.3", true, false},
                        {"2.0", true, false},  {"0.1", true, false},  {"1", false, false},
                        {"", false, false},    {"1.2.7", true, true}, {"1.2beta", true, true},
                        {"x1.2", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    unsigned major = 0, minor = 0;
    EXPECT_EQ(c.readable, ParseMinimumVersion(c.text, &major, &minor));
    // After a failed parse the numbers mean nothing: "1" sets major and leaves minor at its old
    // value.
    if (c.readable) {
      EXPECT_EQ(c.accepted, VersionAccepted(major, minor));
    }
  }
}

TEST(FirmwarePackage, CrcCheckOfTheFileItNames) {
  struct Check {
    std::string content;
    uint32_t crc;
    bool passes;
  };
  // The CRC starts at 0xFFFFFFFF and is inverted at the end, so a file without bytes gives 0. The
  // row with 256 bytes takes two rounds of the reading loop: a full block, then one of 0 bytes
  // that ends it.
  const Check cases[] = {
      {"123456789", 0xCBF43926, true},  // the standard check value
      {"123456789", 0xCBF43927, false},
      {"", 0, true},  // an empty file matches only 0
      {"", 0xFFFFFFFF, false},
      {std::string(256, 'a'), 0, false},  // a whole 256-byte block: the next read returns nothing
  };
  for (const auto& c : cases) {
    FirmwareFileEntry entry;
    // The same name serves every row; opening the stream cuts the old content off, so nothing of a
    // longer file remains.
    entry.path = write("file.bin", c.content);
    entry.crc32 = c.crc;
    EXPECT_EQ(c.passes, entry.checkCrc()) << c.content.size() << " bytes, crc " << std::hex << c.crc;
  }
  FirmwareFileEntry missing;
  missing.path = orva_test::TestDir() + "/";  // an entry without a file name
  // The folder is turned away as not being a regular file, before any CRC is compared.
  EXPECT_FALSE(missing.checkCrc());
}

}  // namespace
