/*
 * Runs ORVA::Fram against a fake scanner whose registers 0, 1 and 2 hold the kind with the fitting
 * date, the count and the limit. Tests preset the register map and read it through Fram, or write
 * through Fram and inspect the map and the sent commands. Failures come from scripted replies or
 * from a register the fake refuses to write.
 */
#include <gtest/gtest.h>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "device_test/FakeScanner.h"
#include "scanner/Fram.h"

namespace {

namespace pt = boost::posix_time;
namespace gr = boost::gregorian;

struct Record {
  uint8_t kind = 0;
  uint32_t count = 0, limit = 0;
  pt::ptime fitted, due;
};

// Fram::Read takes the fitting date between count and limit, which is not the order of the fields
// in Record.
ORVA::StatusCode read(ORVA::Fram& fram, Record* r) {
  return fram.Read(&r->kind, &r->count, &r->fitted, &r->limit, &r->due);
}

TEST(Fram, RegisterZeroIsKindAndBcdDate) {
  // Each decimal digit of the date fills one hex digit below the kind byte: kind 1 on 2025-03-10
  // gives 01 25 03 10. Only the last two digits of the year are stored.
  EXPECT_EQ(ORVA::Fram::EncodeRegister0(1, 2025, 3, 10), 0x01250310u);
  EXPECT_EQ(ORVA::Fram::EncodeRegister0(1, 2000, 1, 1), 0x01000101u);
  EXPECT_EQ(ORVA::Fram::EncodeRegister0(2, 2099, 12, 31), 0x02991231u);
}

TEST(Fram, ReadsTheFittingDate) {
  device_test::FakeScanner scanner("V200.1");
  scanner.fram = {{0, 0x01250310}, {1, 1234}, {2, 0}};
  ORVA::Fram fram(&scanner);
  Record r;
  ASSERT_EQ(read(fram, &r), 0);
  EXPECT_EQ(r.kind, 1);
  EXPECT_EQ(r.fitted, pt::ptime(gr::date(2025, 3, 10)));
  // Register 2 holds 0, yet with a valid date the limit reads as 8000.
  EXPECT_EQ(r.limit, 8000u);
  EXPECT_EQ(r.count, 1234u);
  EXPECT_EQ(r.due, pt::ptime(gr::date(2025, 3, 10)) + gr::days(1825));
  EXPECT_EQ(scanner.sent, (std::vector<std::string>{"spr 0", "spr 1", "spr 2"}));
}

TEST(Fram, InvalidDatesMeanNoPad) {
  // In turn: an empty register, the real date 2014-12-31 that is still rejected for its year,
  // month 13, day 0, April 31, and February 29 of a year that is not a leap year.
  for (uint32_t r0 : {0u, 0x01141231u, 0x01251310u, 0x01250300u, 0x01250431u, 0x01230229u}) {
    device_test::FakeScanner scanner("V200.1");
    scanner.fram = {{0, r0}, {1, 50}, {2, 50}};
    ORVA::Fram fram(&scanner);
    Record r;
    ASSERT_EQ(read(fram, &r), 0);
    EXPECT_TRUE(r.fitted.is_not_a_date_time()) << std::hex << r0;
    EXPECT_TRUE(r.due.is_not_a_date_time());
    EXPECT_EQ(r.limit, 50u);
    // Count equals limit here, so 99 is just too little and 100 is enough. The missing date does
    // not switch off the check by count.
    EXPECT_FALSE(fram.IsDue(99));
    EXPECT_TRUE(fram.IsDue(100));
  }
  device_test::FakeScanner leap("V200.1");
  // Registers 1 and 2 are left out; the fake answers 0 for them.
  leap.fram = {{0, 0x01240229u}};
  ORVA::Fram fram(&leap);
  Record r;
  ASSERT_EQ(read(fram, &r), 0);
  EXPECT_EQ(r.fitted, pt::ptime(gr::date(2024, 2, 29)));
}

TEST(Fram, DueByCountOrAge) {
  device_test::FakeScanner scanner("V200.1");
  gr::date today = gr::day_clock::local_day();
  // Fitted today, so age cannot make it due and the count alone decides.
  scanner.fram = {
      {0, ORVA::Fram::EncodeRegister0(1, today.year(), today.month(), today.day())}, {1, 50}, {2, 50}};
  ORVA::Fram fram(&scanner);
  EXPECT_TRUE(fram.IsDue(100));
  EXPECT_FALSE(fram.IsDue(99));
  // One day past the 1825 days between fitting and due date, so age alone makes it due, even with
  // an argument of 0.
  gr::date old = today - gr::days(1826);
  scanner.fram[0] = ORVA::Fram::EncodeRegister0(1, old.year(), old.month(), old.day());
  EXPECT_TRUE(fram.IsDue(0));
}

TEST(Fram, WriteTodayAndErase) {
  device_test::FakeScanner scanner("V200.1");
  ORVA::Fram fram(&scanner);
  ASSERT_EQ(fram.WriteToday(7, 321, true), 0);
  gr::date today = gr::day_clock::local_day();
  // The kind byte written is 1, although the first argument was 7.
  EXPECT_EQ(scanner.fram[0], ORVA::Fram::EncodeRegister0(1, today.year(), today.month(), today.day()));
  EXPECT_EQ(scanner.fram[1], 321u);
  EXPECT_EQ(scanner.fram[2], 8000u);
  // The guard never shows in the clear here either: it comes from the access-word table.
  EXPECT_EQ(scanner.sent[0].rfind("spw ", 0), 0u);

  scanner.refuseFramWrite = 0;
  // Erasing writes every register and reports the first failed write.
  EXPECT_EQ(fram.WriteToday(1, 0, false), ORVA::ERR_DEVICE_IO);
  // These held 321 and 8000 from the first write; finding 0 proves the refusal of register 0 did
  // not stop the later writes.
  EXPECT_EQ(scanner.fram[1], 0u);
  EXPECT_EQ(scanner.fram[2], 0u);
  scanner.refuseFramWrite = 1;
  EXPECT_EQ(fram.WriteToday(1, 5, true), ORVA::ERR_DEVICE_IO);
}

TEST(Fram, AWriteTheFirmwareRefusesIsAFailure) {
  device_test::FakeScanner scanner("V200.1");
  const std::string guard = access_words::Get(access_words::Secret::FramGuard);
  // Here the exchange succeeds but the status byte is 1, which must give ERR_COMMAND_FAILED rather
  // than ERR_DEVICE_IO. The script matches the exact text for register 1 with value 0, so the
  // write of 321 below gets through and the one of count 0 fails again.
  scanner.script["spw " + guard + " 1 0"] = {0, 1, "#ERR write guard"};
  ORVA::Fram fram(&scanner);
  EXPECT_EQ(fram.WriteToday(1, 0, false), ORVA::ERR_COMMAND_FAILED);
  EXPECT_EQ(fram.WriteToday(7, 321, true), ORVA::STATUS_OK);
  EXPECT_EQ(fram.WriteToday(7, 0, true), ORVA::ERR_COMMAND_FAILED);
}

TEST(Fram, ReadFailures) {
  device_test::FakeScanner scanner("V200.1");
  scanner.script["spr 0"] = {-1, 0, ""};
  ORVA::Fram fram(&scanner);
  Record r;
  // A marker value: a failed read must leave the caller's kind untouched.
  r.kind = 9;
  EXPECT_EQ(read(fram, &r), ORVA::ERR_DEVICE_IO);
  EXPECT_EQ(r.kind, 9);
  EXPECT_FALSE(fram.IsDue(1000000));
  // The exchange succeeds, but the text is not a hex number, so the error differs from that of a
  // failed exchange.
  scanner.script["spr 0"] = {0, 0, "zz"};
  EXPECT_EQ(read(fram, &r), ORVA::ERR_DEVICE_READ_PARAM);
}

}  // namespace
