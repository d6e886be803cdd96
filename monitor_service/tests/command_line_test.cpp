/*
 * Checks, row by row, which action a service command line selects: switches take a slash or a dash
 * and ignore case, no arguments means running the service, and a bare word, a longer name or a
 * lone slash is invalid.
 */
#include <gtest/gtest.h>

#include "monitor_service/command_line.h"

namespace monitor_service {

TEST(WardmonCommandLine, Switches) {
  struct Case {
    std::vector<std::string> args;
    WardmonAction action;
  } cases[] = {
      {{}, WardmonAction::RunService},
      {{"/RegServer"}, WardmonAction::RegServer},
      {{"-regserver"}, WardmonAction::RegServer},
      {{"/UnregServer"}, WardmonAction::UnregServer},
      {{"/RegServerPerUser"}, WardmonAction::RegServerPerUser},
      {{"-UnregServerPerUser"}, WardmonAction::UnregServerPerUser},
      {{"/Service"}, WardmonAction::Service},
      {{"-SERVICE"}, WardmonAction::Service},
      {{"Service"}, WardmonAction::Invalid},
      {{"/Services"}, WardmonAction::Invalid},
      {{"/"}, WardmonAction::Invalid},
  };
  // The first row has no arguments, so args[0] is read for the failure label only when present.
  for (const auto& c : cases)
    EXPECT_EQ(ParseWardmonCommandLine(c.args), c.action) << (c.args.empty() ? "" : c.args[0]);
}

}  // namespace monitor_service
