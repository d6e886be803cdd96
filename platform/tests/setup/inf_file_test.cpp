/*
 * Feeds small texts to InfFile and checks what parsing yields: joined sections, split values,
 * replaced %tokens% and, for bad input, an error text that names the line. A failed Parse returns
 * an empty result, so the tests check it before any lookup. Section and value names are then found
 * without regard to case.
 */
#include "platform/inf_file.h"

#include <gtest/gtest.h>

using platform::InfFile;

TEST(InfFile, SectionsValuesQuotesCommentsAndStrings) {
  auto inf = InfFile::Parse(
      "; a package\n"
      "[Version]\n"
      "Provider = %Maker%   ; trailing comment\n"
      "[models]\n"
      "%Desc% = Install, USB\\VID_1&PID_2, \"quoted, with comma\" \n"
      "\"Key ; not a comment\" = a\\\n"
      "  b\n"
      "plain line, second\n"
      "[MODELS]\n"
      "Extra = 100%%\n"
      "[Empty]\n"
      "[Strings]\n"
      "Maker = \"Orva \"\"Labs\"\"\"\n"
      "desc = Scanner\n");
  ASSERT_TRUE(inf);
  // [Strings] comes last in the text, so tokens used before it are resolved too; inside quotes a
  // doubled quote gives one.
  EXPECT_EQ(inf->Value("version", "PROVIDER"), "Orva \"Labs\"");
  const auto& models = inf->Lines("Models");
  ASSERT_EQ(models.size(), 4u);  // sections of one name are joined
  EXPECT_EQ(models[0].key, "Scanner");
  EXPECT_EQ(models[0].values,
            (std::vector<std::string>{"Install", "USB\\VID_1&PID_2", "quoted, with comma"}));
  EXPECT_EQ(models[1].key, "Key ; not a comment");
  EXPECT_EQ(models[1].values, std::vector<std::string>{"ab"});  // continued line
  EXPECT_EQ(models[1].number, 6u);
  // A line without '=' gets an empty key and still splits at its comma.
  EXPECT_EQ(models[2].key, "");
  EXPECT_EQ(models[2].values, (std::vector<std::string>{"plain line", "second"}));
  EXPECT_EQ(models[3].values, std::vector<std::string>{"100%"});
  EXPECT_TRUE(inf->HasSection("empty"));
  EXPECT_FALSE(inf->HasSection("absent"));
  EXPECT_TRUE(inf->Lines("absent").empty());
  EXPECT_EQ(inf->Value("Version", "absent"), std::nullopt);
}

TEST(InfFile, UnknownTokensStayAsWritten) {
  auto inf = InfFile::Parse("[a]\nk=%nope%,%12%\\x.sys\n");
  ASSERT_TRUE(inf);
  EXPECT_EQ(inf->Values("a", "k"), (std::vector<std::string>{"%nope%", "%12%\\x.sys"}));
}

TEST(InfFile, MalformedFilesAreRefusedWithTheLine) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"k=v\n", "line 1: text before the first section"}, {"[a]\n[b\n", "line 2: malformed section header"},
      {"[a]\n[]\n", "line 2: malformed section header"},  {"[a] x\n", "line 1: malformed section header"},
      {"[a]\n\n k = \"open\n", "line 3: unclosed quote"}, {"[a]\n = v\n", "line 2: malformed key"},
      {"[a]\nx, y = v\n", "line 2: malformed key"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(InfFile::Parse(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.reason) << c.text;
  }
  // The NUL is appended separately, since a literal converted as a C string would end at it.
  std::string nul = "[a]\nk=v";
  nul += '\0';
  std::string error;
  EXPECT_FALSE(InfFile::Parse(nul, &error));
  EXPECT_EQ(error, "line 2: NUL byte");
  // Semicolons alone would read as a comment, so only the size, one byte over kMaxSize, can be the
  // reason for refusal.
  EXPECT_FALSE(InfFile::Parse(std::string(InfFile::kMaxSize + 1, ';'), &error));
  EXPECT_FALSE(InfFile::Load("/nonexistent/x.inf", &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}
