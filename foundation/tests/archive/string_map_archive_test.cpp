/*
 * Checks an archive that keeps values as text under a name: the Write calls format into the map,
 * the Read calls parse back, and SetString and GetString reach the text in between. A read returns
 * 0 on success and -1 on failure, and a failed read must leave its target as it was, so targets
 * start with recognisable values. Each test builds its own archive, but the last one also changes
 * LC_ALL for the whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "foundation/Archive_StringMapRandomAccess.h"

namespace {

// Ignores the result of GetString: a failed lookup leaves text alone, so the marker shows up in
// the failed comparison.
std::string Stored(const Archive_StringMapRandomAccess& a, const char* name) {
  std::string text = "<missing>";
  a.GetString(name, &text);
  return text;
}

TEST(StringMapArchive, WritesEachTypeAsText) {
  Archive_StringMapRandomAccess a(5, 5, false);
  a.WriteInt("int", -12);
  a.WriteShort("short", -300);
  a.WriteChar("char", 65);
  a.WriteUInt("uint", 4000000000u);
  a.WriteUShort("ushort", 65535);
  a.WriteUChar("uchar", 200);
  a.WriteDouble("double", 2.0);
  a.WriteFloat("float", 0.5f);
  a.WriteBool("yes", true);
  a.WriteBool("no", false);
  const std::pair<const char*, const char*> expected[] = {
      {"int", "-12"},      {"short", "-300"}, {"char", "65"},        {"uint", "4000000000"},
      {"ushort", "65535"}, {"uchar", "200"},  {"double", "2.00000"}, {"float", "0.50000"},
      {"yes", "true"},     {"no", "false"},
  };
  for (const auto& [name, text] : expected) EXPECT_EQ(Stored(a, name), text) << name;
}

TEST(StringMapArchive, PrecisionComesFromTheConstructor) {
  // The first argument sets the decimals for float and the second those for double: 1/3 becomes
  // "0.33" and 2/3 becomes "0.667".
  Archive_StringMapRandomAccess a(2, 3, false);
  a.WriteFloat("f", 1.0f / 3);
  a.WriteDouble("d", 2.0 / 3);
  EXPECT_EQ(Stored(a, "f"), "0.33");
  EXPECT_EQ(Stored(a, "d"), "0.667");
}

TEST(StringMapArchive, NamesAreCaseSensitive) {
  Archive_StringMapRandomAccess a(5, 5, false);
  a.WriteInt("Count", 12);
  int32_t v = 99;
  EXPECT_EQ(a.ReadInt("count", &v), -1);
  EXPECT_EQ(v, 99);
  EXPECT_EQ(a.ReadInt("Count", &v), 0);
  EXPECT_EQ(v, 12);
}

struct ReadCase {
  const char* text;
  int32_t (*read)(Archive_StringMapRandomAccess&, long long* out);
  int32_t result;
  long long value;  // expected target afterwards (the start value 7 when unchanged)
};

// The member function is a template argument, so each instantiation is a plain function that fits
// ReadCase::read. The target starts with the caller's value, which lets an untouched target be
// seen after a failed read.
template <class T, int32_t (Archive_StringMapRandomAccess::*Read)(const char*, T*)>
int32_t ReadAs(Archive_StringMapRandomAccess& a, long long* out) {
  T v = static_cast<T>(*out);
  int32_t r = (a.*Read)("k", &v);
  *out = static_cast<long long>(v);
  return r;
}

TEST(StringMapArchive, ParsesTextPerType) {
  using A = Archive_StringMapRandomAccess;
  // The 8-bit reads keep the low byte, so 511 (0x1FF) gives 255, while the wider reads reject what
  // does not fit: 70000 is above the int16_t maximum of 32767.
  const ReadCase cases[] = {
      {"12", ReadAs<int32_t, &A::ReadInt>, 0, 12},
      {" -5 trailing", ReadAs<int32_t, &A::ReadInt>, 0, -5},
      {"abc", ReadAs<int32_t, &A::ReadInt>, -1, 7},
      {"", ReadAs<int32_t, &A::ReadInt>, -1, 7},
      {"99999999999", ReadAs<int32_t, &A::ReadInt>, -1, 7},
      {"-300", ReadAs<int16_t, &A::ReadShort>, 0, -300},
      {"70000", ReadAs<int16_t, &A::ReadShort>, -1, 7},
      {"300", ReadAs<int8_t, &A::ReadChar>, 0, 44},  // low 8 bits of 300
      {"-1", ReadAs<int8_t, &A::ReadChar>, 0, -1},
      {"4000000000", ReadAs<uint32_t, &A::ReadUInt>, 0, 4000000000LL},
      {"65535", ReadAs<uint16_t, &A::ReadUShort>, 0, 65535},
      {"65536", ReadAs<uint16_t, &A::ReadUShort>, -1, 7},
      {"511", ReadAs<uint8_t, &A::ReadUChar>, 0, 255},
      {"x1", ReadAs<uint8_t, &A::ReadUChar>, -1, 7},
  };
  for (const auto& c : cases) {
    A a(5, 5, false);
    a.SetString("k", c.text);
    long long value = 7;
    EXPECT_EQ(c.read(a, &value), c.result) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
}

TEST(StringMapArchive, FloatingAndBoolRoundTrip) {
  Archive_StringMapRandomAccess a(5, 5, false);
  // 2.0 and -0.25 are exact in binary and need no more than five decimals, so the values read back
  // can be compared with ==.
  a.WriteDouble("d", 2.0);
  a.WriteFloat("f", -0.25f);
  a.WriteBool("b", true);
  double d = 0;
  float f = 0;
  bool b = false;
  EXPECT_EQ(a.ReadDouble("d", &d), 0);
  EXPECT_EQ(d, 2.0);
  EXPECT_EQ(a.ReadFloat("f", &f), 0);
  EXPECT_EQ(f, -0.25f);
  EXPECT_EQ(a.ReadBool("b", &b), 0);
  EXPECT_TRUE(b);

  a.SetString("one", "1");
  bool untouched = true;
  EXPECT_EQ(a.ReadBool("one", &untouched), -1);  // only "true" and "false" parse
  EXPECT_TRUE(untouched);
  a.SetString("bad", "nope");
  double kept = 4.5;
  EXPECT_EQ(a.ReadDouble("bad", &kept), -1);
  EXPECT_EQ(kept, 4.5);
}

TEST(StringMapArchive, SetStringGetStringAndReplacement) {
  Archive_StringMapRandomAccess a(5, 5, false);
  std::string text = "kept";
  EXPECT_EQ(a.GetString("never", &text), -1);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(a.SetString("n", "42"), 0);
  int32_t v = 0;
  EXPECT_EQ(a.ReadInt("n", &v), 0);
  EXPECT_EQ(v, 42);
  // A second write under the same name replaces the first, so the map still holds one entry.
  a.WriteInt("n", 1);
  a.WriteInt("n", 2);
  EXPECT_EQ(Stored(a, "n"), "2");
  EXPECT_EQ(a.GetValues().size(), 1u);
  EXPECT_EQ(a.SetString(nullptr, "x"), -1);
  EXPECT_EQ(a.ReadInt(nullptr, &v), -1);
  EXPECT_TRUE(static_cast<IReadableArchive&>(a).IsRandomAccess());
}

}  // namespace

namespace {

TEST(StringMapArchive, AnInvalidUserLocaleIsABadLocaleName) {
  // LC_ALL overrides the other locale variables, so the user's locale is invalid whatever the
  // environment held before.
  setenv("LC_ALL", "xx_NO.such-locale", 1);
  try {
    Archive_StringMapRandomAccess a(5, 5, true);
    FAIL() << "no error for an invalid user locale";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "bad locale name");
  }
  setenv("LC_ALL", "C", 1);
  Archive_StringMapRandomAccess c(2, 2, true);  // the user's locale is "C" here
  c.WriteDouble("d", 1234.5);
  std::string text;
  c.GetString("d", &text);
  // The "C" locale has no thousands separator, so the text is not "1,234.50".
  EXPECT_EQ(text, "1234.50");
  double back = 0;
  EXPECT_EQ(c.ReadDouble("d", &back), 0);
  EXPECT_EQ(back, 1234.5);
}

}  // namespace
