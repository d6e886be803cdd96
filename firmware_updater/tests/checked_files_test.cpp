// The copies the update programs: made from the one reading that was checked, in a folder of the
// process's own, and gone with the object.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "firmware_updater/CheckedFiles.h"
#include "foundation/Crc32.h"
#include "orva_test/env.h"

namespace {

std::string contentOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the content into the test folder and describes it with its true CRC. A crcDelta other
// than 0 makes the entry disagree with its own file.
FirmwareFileEntry entryFor(const std::string& name, const std::string& content, uint32_t crcDelta = 0) {
  FirmwareFileEntry entry;
  entry.path = orva_test::TestDir() + "/" + name;
  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // entry is used.
  std::ofstream(entry.path, std::ios::binary) << content;
  entry.crc32 = Crc32Of(reinterpret_cast<const uint8_t*>(content.data()), content.size()) + crcDelta;
  return entry;
}

TEST(CheckedFiles, CopyIsTheCheckedReadingAndGoesWithTheObject) {
  const std::string firmware(1000, '\x5a');
  std::string copy, folder;
  {
    // The inner block ends the object's life early, so that the folder can be looked for after the
    // destructor has run.
    CheckedFiles checked;
    const FirmwareFileEntry entry = entryFor("user.bin", firmware);
    ASSERT_TRUE(checked.Take(entry, &copy));
    EXPECT_NE(entry.path, copy);
    EXPECT_EQ("1-user.bin", std::filesystem::path(copy).filename().string());
    // The file changes after its check: the copy does not.
    std::ofstream(entry.path, std::ios::binary) << std::string(1000, '\x00');
    EXPECT_EQ(firmware, contentOf(copy));
    folder = std::filesystem::path(copy).parent_path().string();
    struct stat st;
    ASSERT_EQ(0, ::stat(folder.c_str(), &st));
    // Access for the owner alone: other users can neither list the folder nor replace a copy in
    // it.
    EXPECT_EQ(0700u, st.st_mode & 0777);
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST(CheckedFiles, AFileThatFailsItsCheckLeavesNoCopy) {
  struct Case {
    const char* name;
    FirmwareFileEntry entry;
  };
  FirmwareFileEntry folderEntry;
  // The path ReadFirmwarePackage builds when an entry has no file name: the folder, a slash and
  // nothing after it.
  folderEntry.path = orva_test::TestDir() + "/";
  FirmwareFileEntry missing;
  missing.path = orva_test::TestDir() + "/missing.bin";
  const Case cases[] = {
      {"wrong CRC", entryFor("wrong.bin", "firmware", 1)},
      {"a folder", folderEntry},
      {"no such file", missing},
  };
  CheckedFiles checked;
  std::string good;
  // A successful copy comes first: it reveals the folder's path and gives a known number of files
  // to compare with at the end.
  ASSERT_TRUE(checked.Take(entryFor("good.mac", "ds 5\n"), &good));
  const auto folder = std::filesystem::path(good).parent_path();
  for (const Case& c : cases) {
    // A marker value, to show that a failed Take does not write to the caller's string.
    std::string copy = "unchanged";
    EXPECT_FALSE(checked.Take(c.entry, &copy)) << c.name;
    EXPECT_EQ("unchanged", copy) << c.name;
  }
  size_t files = 0;
  // Take opens its output before it reads the source, so each failed case had a file here that
  // needed removing. The one left is the good copy.
  for (const auto& e : std::filesystem::directory_iterator(folder)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(1u, files);
}

}  // namespace
