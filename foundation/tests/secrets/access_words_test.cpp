/*
 * Checks the table of access words: its defaults, their replacement from a file named by
 * ORVA_ACCESS_WORDS, and the masking of the words in trace text. The table is shared by the
 * process, so each test calls Reload() before relying on it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "foundation/AccessWords.h"
#include "foundation/TraceSecrets.h"
#include "orva_test/env.h"

namespace {

TEST(AccessWords, DefaultsAreTheFirmwareWords) {
  access_words::Reload();
  EXPECT_EQ(access_words::LevelWord(1), "KWAN");
  EXPECT_EQ(access_words::LevelWord(2), "TRIMQ");
  EXPECT_EQ(access_words::LevelWord(3), "BASTION");
  EXPECT_EQ(access_words::LevelWord(4), "mirk");
  EXPECT_EQ(access_words::LevelWord(0), "");
  EXPECT_EQ(access_words::LevelWord(7), "");
  EXPECT_EQ(access_words::LevelWord(-1), "");
  EXPECT_EQ(access_words::Get(access_words::Secret::FramGuard).size(), 8u);
}

TEST(AccessWords, SettingReplacesAndIsMasked) {
  std::string path = orva_test::SubDir("cfg") + "/words.ini";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // Reload reads it.
  std::ofstream(path) << "# replaced words\nLEVEL4 = lantern\nUNKNOWN=x\nLEVEL2=\n";
  setenv("ORVA_ACCESS_WORDS", path.c_str(), 1);
  access_words::Reload();
  EXPECT_EQ(access_words::LevelWord(4), "lantern");
  EXPECT_EQ(access_words::LevelWord(2), "TRIMQ");  // an empty value keeps the default
  EXPECT_EQ(trace_secrets::Mask(u"pw lantern"), u"pw ****");
  // Defaults still in force are masked along with the replacement.
  EXPECT_EQ(trace_secrets::Mask(u"pw KWAN"), u"pw ****");
  unsetenv("ORVA_ACCESS_WORDS");
  access_words::Reload();
  EXPECT_EQ(access_words::LevelWord(4), "mirk");
}

}  // namespace
