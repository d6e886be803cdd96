/*
 * Checks the text protocol of the monitor pipe from both sides. Outgoing texts are compared by
 * exact wording and encoded byte count. Incoming ones are taken apart in stages: ParseCommand
 * splits off the letter, then ParseConnectArgument or SplitClientAndClass divides the argument it
 * leaves.
 */
#include <gtest/gtest.h>

#include "monitor_service/monitor_message.h"

namespace monitor_service {

TEST(MonitorMessage, ServiceTextsCarryTheirTerminator) {
  EXPECT_EQ(EncodeUtf16le(MonitorMessage::kStatusOk, true).size(), 10u);
  EXPECT_EQ(EncodeUtf16le(MonitorMessage::kStatusErr, true).size(), 12u);
  auto p = EncodeUtf16le(MonitorMessage::PipeName(Widen(kNotificationPipePrefix) + u"A"), true);
  // Two bytes for each UTF-16 unit: 21 characters and the terminator make 44, so bytes 42 and 43
  // are the closing zero.
  EXPECT_EQ(p.size(), 44u);
  EXPECT_EQ(p[0], 'p');
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[42], 0);
  EXPECT_EQ(p[43], 0);
  EXPECT_EQ(MonitorMessage::Suspend(), u"s unused unused");
  EXPECT_EQ(MonitorMessage::Resume(), u"w unused unused");
  EXPECT_EQ(MonitorMessage::Connect(u"1234-20270203T090507-41"), u"c 1 1234-20270203T090507-41");
}

TEST(MonitorMessage, CommandParsing) {
  struct Case {
    std::u16string message;
    bool answered;
    char16_t letter;
    std::u16string argument;
  } cases[] = {
      {u"c 1 A", true, u'c', u"1 A"}, {u"d A", true, u'd', u"A"}, {u"r A {x}", true, u'r', u"A {x}"},
      {u"u A B", true, u'u', u"A B"}, {u"x A", false, 0, u""},    {u"cA", false, 0, u""},
      {u"c ", false, 0, u""},         {u"C 1 A", false, 0, u""},  {u"", false, 0, u""},
  };
  for (const auto& c : cases) {
    Command cmd;
    // A known lower-case letter, a space and a non-empty argument are all needed, so "cA" and "c "
    // both fail.
    EXPECT_EQ(ParseCommand(c.message, cmd), c.answered) << Narrow(c.message);
    if (c.answered) {
      EXPECT_EQ(cmd.letter, c.letter);
      EXPECT_EQ(cmd.argument, c.argument);
    }
  }
}

TEST(MonitorMessage, ConnectArgument) {
  struct Case {
    std::u16string argument;
    bool ok;
    std::u16string id;
  } cases[] = {
      {u"1 A", true, u"A"}, {u"1 A B", true, u"A B"}, {u"2 A", false, u""},
      {u"1A", false, u""},  {u"01 A", true, u"A"},    {u"1", false, u""},
      {u"x A", false, u""}, {u"11 A", false, u""},    {u"99999999999999999999 A", false, u""},
  };
  for (const auto& c : cases) {
    std::u16string id;
    // The leading number is compared by value, so "01" passes as 1 while "11" fails; the
    // twenty-digit row exceeds 64 bits and must be refused, not wrapped.
    EXPECT_EQ(ParseConnectArgument(c.argument, id), c.ok) << Narrow(c.argument);
    if (c.ok) {
      EXPECT_EQ(id, c.id);
    }
  }
}

TEST(MonitorMessage, ClientAndClassSplit) {
  std::u16string id, cls;
  EXPECT_TRUE(SplitClientAndClass(u"A {g}", id, cls));
  EXPECT_EQ(id, u"A");
  EXPECT_EQ(cls, u"{g}");
  // A leading space would leave the client id empty.
  EXPECT_FALSE(SplitClientAndClass(u" A", id, cls));
  EXPECT_FALSE(SplitClientAndClass(u"A", id, cls));
}

}  // namespace monitor_service
