// The status line of a result: hexadecimal code and the text of the table.
#include <gtest/gtest.h>

#include "api_test_app/ResultText.h"

namespace {
// A result code and the complete line expected for it when the operation is named "Op".
struct Case {
  int32_t code;
  const char* line;
};
}  // namespace

TEST(ResultText, LinesByCode) {
  // The code is printed as its 32-bit two's complement pattern in eight lower-case digits: -19 is
  // 0x100000000 - 19 = 0xffffffed. A known code without a text and an unknown code differ only in
  // the end of the line, which is empty for the first and "Unknown error" for the second.
  const Case cases[] = {
      {0, "Op : 0x00000000 : Success"},
      {-1, "Op : 0xffffffff : Failure"},
      {-19, "Op : 0xffffffed : Resource missing"},
      {-32, "Op : 0xffffffe0 : General fail"},
      {-64, "Op : 0xffffffc0 : Visualization fail"},
      {-108, "Op : 0xffffff94 : Inappropriate physical device interface"},
      {-110, "Op : 0xffffff92 : Unknown error"},  // the device block skips -110
      {-128, "Op : 0xffffff80 : Device failed"},
      {-231, "Op : 0xffffff19 : Channel no calibration rects"},
      {-256, "Op : 0xffffff00 : Acquisition fail"},
      {-504, "Op : 0xfffffe08 : roll merge path outside"},
      {-510, "Op : 0xfffffe02 : No hand/finger detected"},
      {-512, "Op : 0xfffffe00 : Image processing failed"},
      {-1277, "Op : 0xfffffb03 : Internal key in external layout parameter"},
      {-1280, "Op : 0xfffffb00 : General layout rendering error"},
      {-2044, "Op : 0xfffff804 : General XML error"},
      {-2048, "Op : 0xfffff800 : XML error"},
      // Codes listed without a text end after the last colon and blank.
      {-1014, "Op : 0xfffffc0a : "},
      {-1024, "Op : 0xfffffc00 : "},
      {-4095, "Op : 0xfffff001 : "},
      {-4352, "Op : 0xffffef00 : "},
      {0x10001, "Op : 0x00010001 : "},
      {0x10002, "Op : 0x00010002 : "},
      {0x10011, "Op : 0x00010011 : "},
      {0x10104, "Op : 0x00010104 : "},
      {0x10121, "Op : 0x00010121 : "},
      // Everything else is unknown, the loader's own codes among them.
      {0x10007, "Op : 0x00010007 : Unknown error"},
      {0x10103, "Op : 0x00010103 : Unknown error"},
      {1, "Op : 0x00000001 : Unknown error"},
      {-2, "Op : 0xfffffffe : Unknown error"},
      {-33, "Op : 0xffffffdf : Unknown error"},
      {-257, "Op : 0xfffffeff : Unknown error"},
      {-513, "Op : 0xfffffdff : Unknown error"},
      {-1025, "Op : 0xfffffbff : Unknown error"},
      {-902, "Op : 0xfffffc7a : Unknown error"},
      {-903, "Op : 0xfffffc79 : Unknown error"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatResultLine(QStringLiteral("Op"), c.code).toStdString(), c.line) << c.code;
}

TEST(ResultText, EveryCodeOfTheBlocksHasItsText) {
  int withText = 0;
  // The range reaches past the lowest and highest codes in the table above, -4352 and 0x10121, so
  // a text added by mistake between or just outside the blocks changes the count.
  for (int32_t code = -4400; code <= 0x10200; ++code) {
    bool listed = false;
    QString t = ResultCodeText(code, &listed);
    // Both conditions are needed: unknown codes also return a text, and some listed codes such as
    // -1014 have an empty one.
    if (listed && !t.isEmpty()) ++withText;
  }
  // 2 + 14 + 1 + 20 + 26 + 10 + 4 + 5 codes carry a text.
  EXPECT_EQ(withText, 82);
}

TEST(ResultText, TheNameIsTakenAsItStands) {
  // A name containing "%2" must not be taken for a place marker. If the name were filled in first
  // and the code by a later arg() call, QString would replace the "%2" inside the name.
  EXPECT_EQ(FormatResultLine(QStringLiteral("A %2 name"), 0).toStdString(),
            "A %2 name : 0x00000000 : Success");
}
