// The device channel's trace, received by orva-trace-listen, never carries an access word:
// neither one the caller gives nor one the privileged sequences send.
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "device/IDevice.h"
#include "device/Manager.h"
#include "foundation/AccessWords.h"
#include "orva_test/env.h"
#include "platform/process.h"
#include "transport_chain.h"

using transport_e2e::Chain;
using transport_e2e::Eventually;

namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lower-case hex of the text's bytes, for searching a hex dump. With wide, a zero byte follows
// each one, as in UTF-16 little-endian: "pw" gives 7077 narrow and 70007700 wide. This holds for
// ASCII text only.
std::string hex(const std::string& text, bool wide) {
  std::string out;
  char byte[3];
  for (unsigned char c : text) {
    std::snprintf(byte, sizeof byte, "%02x", c);
    out += byte;
    if (wide) out += "00";
  }
  return out;
}

std::string lower(std::string s) {
  // The cast keeps bytes above 0x7F from reaching tolower as negative values, which is undefined.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class TraceSecrets : public Chain {
 protected:
  // Undoes the set-up in reverse: the device goes back while the manager still exists, and the
  // listener ends before the base class tears down. Each step checks its own member, because a
  // failed ASSERT can leave the test with only some of them set.
  void TearDown() override {
    if (device_) ORVA::GetManager()->ReleaseDevice(&device_);
    if (managerUp_) ORVA::ExitManager();
    if (listener_) {
      ::kill(listener_->Id(), SIGTERM);
      listener_->Wait(-1);
    }
    Chain::TearDown();
  }
  bool managerUp_ = false;
  ORVA::IDevice* device_ = nullptr;
  std::unique_ptr<platform::Process> listener_;
};

TEST_F(TraceSecrets, TheDeviceTraceNeverShowsAnAccessWord) {
  // The trace settings are in place before the listener, the monitor and the manager start.
  const std::string ini = orva_test::TestDir() + "/home/.config/Velmora/TTrace.ini";
  fs::create_directories(fs::path(ini).parent_path());
  std::ofstream(ini, std::ios::trunc) << "[GENERAL]\nHOST=.\n[ORVA_Device]\nFILTER=255\n";
  const std::string output = orva_test::SubDir("listen") + "/trace.hex", ready = output + ".ready";
  platform::Process::Create(
      {orva_test::BinPath("orva-trace-listen"), "--hex", "--output", output, "--ready-file", ready},
      listener_);
  ASSERT_TRUE(listener_);
  // Waiting for the newline, not just for the file, avoids going on with a half-written line.
  ASSERT_TRUE(Eventually([&] { return readFile(ready).find('\n') != std::string::npos; }))
      << "listener not ready";

  StartMonitor();
  Plug("HALVIK_2", "TRS001");
  ORVA::InitManager();
  managerUp_ = true;
  ASSERT_TRUE(Eventually([] { return ORVA::GetManager()->GetDeviceCount() == 1; }));
  ASSERT_EQ(ORVA::STATUS_OK, ORVA::GetManager()->CreateDevice(&device_, 25, std::string("TRS001")));
  std::string answer;
  EXPECT_EQ(ORVA::STATUS_OK, device_->ExecuteCommand("pw " + access_words::LevelWord(4), answer));
  EXPECT_EQ(ORVA::STATUS_OK, device_->ExecuteCommand("pw ", answer));
  EXPECT_EQ(ORVA::STATUS_OK, device_->SetPowerState(1));
  int32_t on = -1;
  EXPECT_EQ(ORVA::STATUS_OK, device_->GetPowerState(&on));
  // The last call's trace has arrived once its name is in the output.
  const std::string marker = hex("GetPowerState", true);
  // The dump is lowered because hex() writes lower-case digits and the search is case-sensitive.
  ASSERT_TRUE(Eventually([&] { return lower(readFile(output)).find(marker) != std::string::npos; }))
      << "no trace of GetPowerState received";
  // Read afresh after the marker was seen, so the checks below cover everything the earlier calls
  // traced ahead of it.
  const std::string trace = lower(readFile(output));
  // The command texts are traced, so their absence below means they were masked.
  EXPECT_NE(std::string::npos, trace.find(hex("ExecuteCommand", true)));
  EXPECT_NE(std::string::npos, trace.find(hex("pw ", true)));
  for (int level = 1; level <= 4; ++level) {
    const std::string word = access_words::LevelWord(level);
    SCOPED_TRACE("level " + std::to_string(level));
    // All four levels are searched for, though the test itself passes only level 4, and in both
    // encodings, since a word could be traced as plain bytes or as wide text.
    for (bool wide : {false, true}) EXPECT_EQ(std::string::npos, trace.find(hex(word, wide)));
  }
}

}  // namespace
