// A refusal at each step of every level-framed operation: the code the operation reports and the
// level the scanner is left at (always 0: once a level was raised, every way out sends "pw ").
#include <gtest/gtest.h>

#include "Operations.h"

namespace {
namespace failures {

using namespace parts_test;
using namespace ORVA;

StatusCode expectedCode(const Operation& op, size_t step, const std::string& command) {
  // Storing the shutter reports any failure after the value was set as a failed store.
  if (op.name.rfind("ShutterStore", 0) == 0 && step > 0) return ERR_DEVICE_WRITE_PARAM;
  // The date stamp's outcome does not count; "svt" decides.
  if (command.rfind("skd ", 0) == 0) return STATUS_OK;
  return ERR_COMMAND_FAILED;
}

bool raisesLevel(const std::vector<std::string>& sent) {
  for (const auto& c : sent)
    if (c.rfind("pw ", 0) == 0 && c != pw(0)) return true;
  return false;
}

TEST(PartFailures, RefusalAtEachStepReportsItsCodeAndEndsAtLevelZero) {
  for (const Operation& op : LevelFramedOperations()) {
    for (size_t step = 0; step < op.commands.size(); ++step) {
      const std::string& command = op.commands[step];
      // A refused return to level 0 leaves the scanner where it was; nothing more can be sent.
      if (command == pw(0)) continue;
      SCOPED_TRACE(op.name + " refusing step " + std::to_string(step) + " (" + command + ")");
      PartsScanner scanner;
      for (const auto& a : op.answers) scanner.answer(a.first, a.second);
      scanner.refuseAt = static_cast<int>(step);
      EXPECT_EQ(expectedCode(op, step, command), op.run(scanner));
      EXPECT_EQ(0, scanner.level);
      if (raisesLevel(scanner.sent)) {
        EXPECT_EQ(pw(0), scanner.sent.back());
      }
    }
  }
}

TEST(PartFailures, TransportFailureIsADeviceError) {
  for (const Operation& op : LevelFramedOperations()) {
    SCOPED_TRACE(op.name);
    PartsScanner scanner;
    for (const auto& a : op.answers) scanner.answer(a.first, a.second);
    // The second command of each operation dies on the way.
    scanner.script[op.commands.at(1)] = {-1, 0, ""};
    StatusCode code = op.run(scanner);
    EXPECT_EQ(op.name.rfind("ShutterStore", 0) == 0 ? ERR_DEVICE_WRITE_PARAM : ERR_DEVICE_IO, code);
    EXPECT_EQ(pw(0), scanner.sent.back());
  }
}

// A failed store takes the stored flag back, but only when "ini1" had been read.
TEST(PartFailures, ShutterStoreRestoresIni1OnlyAfterReadingIt) {
  const std::string storeGuard = guard(access_words::Secret::ShutterStoreGuard);
  struct Case {
    int refuseAt;
    std::vector<std::string> sent;
  } cases[] = {
      {1, {"psh 12c", pw(4), pw(0)}},
      {2, {"psh 12c", pw(4), "ini1", pw(0)}},
      {3, {"psh 12c", pw(4), "ini1", "ini1 80012", "ini1 12", pw(0)}},
      {4, {"psh 12c", pw(4), "ini1", "ini1 80012", "psh " + storeGuard, "ini1 12", pw(0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refuseAt);
    PartsScanner scanner;
    scanner.answer("ini1", "12");
    scanner.refuseAt = c.refuseAt;
    EXPECT_EQ(ERR_DEVICE_WRITE_PARAM, Shutter(&scanner, shutter()).Set(300, true));
    EXPECT_EQ(c.sent, scanner.sent);
  }
}

// A failed read or write leaves no table behind, so the channel sees it is not scanning.
TEST(PartFailures, FailedScanTableTransferLeavesTheTableEmpty) {
  PartsScanner scanner;
  scanner.answer("sat 0", "2200");
  scanner.answer("gxy", "2000200");
  scanner.answer("gat", "1");
  MicroScanSettings m = microScan();
  ASSERT_EQ(0, m.WriteScanTable(&scanner, kTable, false));
  std::vector<uint32_t> table;
  ASSERT_EQ(0, m.GetScanTable(table));
  EXPECT_EQ(kTable, table);
  scanner.refuseAt = static_cast<int>(scanner.sent.size()) + 3;
  EXPECT_EQ(ERR_COMMAND_FAILED, m.ReadScanTable(&scanner));
  EXPECT_EQ(ERR_CHANNEL_INVALID_SCAN_TABLE, m.GetScanTable(table));
  EXPECT_EQ(nullptr, m.MakeScanGrid(false, false));
}

}  // namespace failures
}  // namespace
