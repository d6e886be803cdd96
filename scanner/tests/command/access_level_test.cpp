/*
 * Checks the access level, operation mode and product identification calls against a transport
 * that answers from a script and records what was sent. A test stores a reply under the command
 * text, makes the call, then compares the return code, the outputs or the sent commands.
 */
#include <gtest/gtest.h>

#include "device_io_test/ScriptedTransport.h"
#include "scanner/AccessLevel.h"

namespace {

using device_io_test::Reply;
using device_io_test::ScriptedTransport;

TEST(AccessLevel, WordsPerLevel) {
  ScriptedTransport t;
  // Levels outside 1 to 4 still send a command, with the word left empty.
  for (int level : {1, 2, 3, 4, 0, 7, -1}) EXPECT_EQ(ORVA::SetAccessLevel(&t, level), 0);
  std::vector<std::string> expected = {"pw KWAN", "pw TRIMQ", "pw BASTION", "pw mirk", "pw ", "pw ", "pw "};
  EXPECT_EQ(t.sent, expected);
}

TEST(AccessLevel, StatusByteAndTransportFailure) {
  ScriptedTransport t;
  // A nonzero status byte and a negative transport result lead to different errors.
  t.script["pw KWAN"] = Reply{0, 1, ""};
  EXPECT_EQ(ORVA::SetAccessLevel(&t, 1), ORVA::ERR_COMMAND_FAILED);
  t.script["pw KWAN"] = Reply{-1, 0, ""};
  EXPECT_EQ(ORVA::SetAccessLevel(&t, 1), ORVA::ERR_DEVICE_IO);
}

TEST(OperationMode, BootTextAnywhere) {
  // All-capital and all-lowercase boot count wherever they occur, even inside reboot, but
  // mixed-case Boot does not.
  struct Case {
    const char* version;
    int32_t mode;
  } cases[] = {{"V130.1 BOOT", 0}, {"reboot V1", 0}, {"V130.62", 1}, {"Boot V130", 1}, {"", 1}};
  for (const auto& c : cases) {
    ScriptedTransport t;
    t.script["v"] = Reply{0, 0, c.version};
    int32_t mode = 9;
    EXPECT_EQ(ORVA::QueryOperationMode(&t, &mode), 0);
    EXPECT_EQ(mode, c.mode) << c.version;
  }
  ScriptedTransport failing;
  failing.script["v"] = Reply{0, 2, "BOOT"};
  // The start value 9 is neither mode, so finding it afterwards proves that a failed query leaves
  // the output alone.
  int32_t mode = 9;
  EXPECT_EQ(ORVA::QueryOperationMode(&failing, &mode), ORVA::ERR_COMMAND_FAILED);
  EXPECT_EQ(mode, 9);
}

TEST(IdentifyProduct, KnownUnknownAndFailing) {
  ScriptedTransport t;
  t.script["v"] = Reply{0, 0, "V130.62 HALVIK"};
  int32_t type = -1;
  std::string name = "x";
  EXPECT_EQ(ORVA::IdentifyProduct(&t, &type, &name), 0);
  EXPECT_EQ(type, 22);
  EXPECT_EQ(name, "HALVIK");

  t.sent.clear();
  t.script["v"] = Reply{0, 0, "V999.1"};
  t.script["pn"] = Reply{0, 0, "PROTO-7"};
  EXPECT_EQ(ORVA::IdentifyProduct(&t, &type, &name), ORVA::ERR_NO_MATCHING_DEVICE);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(name, "PROTO-7");
  EXPECT_EQ(t.sent, (std::vector<std::string>{"v", "pn"}));

  // When the second query fails too, the result is still no match, and the name becomes Unknown.
  t.script["pn"] = Reply{-1, 0, ""};
  EXPECT_EQ(ORVA::IdentifyProduct(&t, &type, &name), ORVA::ERR_NO_MATCHING_DEVICE);
  EXPECT_EQ(name, "Unknown");

  t.script["v"] = Reply{-1, 0, ""};
  // A nonzero start value makes the reset to 0 visible when the first query fails.
  type = 5;
  EXPECT_EQ(ORVA::IdentifyProduct(&t, &type, &name), ORVA::ERR_DEVICE_IO);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(name, "");
}

}  // namespace
