/*
 * Answers commands from in-memory maps that tests preset and inspect directly. ExecuteCmd handles
 * ":r" and ":w" itself because they carry raw bytes; other commands go to the base class, where a
 * scripted reply takes precedence and the fallback leads to answer(). Access level, erased flash
 * and the busy countdown carry over from one command to the next.
 */
#pragma once
// A command-level scanner for device-model tests: version and serial texts, access levels, the
// word memory of "kpr"/"kpw", the FRAM registers of "spr"/"spw" and a flash of ":r"/":w"/":c"/":s".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "device_io_test/ScriptedTransport.h"
#include "foundation/AccessWords.h"

namespace device_test {

class FakeScanner : public device_io_test::ScriptedTransport {
 public:
  explicit FakeScanner(const std::string& version, const std::string& serial = "SN0001") {
    script["v"] = {0, 0, version};
    script["sn"] = {0, 0, serial};
    // The lambda captures this, so a copied FakeScanner would still answer from the maps of the
    // original.
    fallback = [this](const std::string& c) { return answer(c); };
  }

  std::map<uint32_t, uint32_t> words;  // kpr/kpw, erased words read ffffffff
  std::map<uint32_t, uint32_t> fram;   // spr/spw
  std::map<uint32_t, uint8_t> flash;   // byte address -> value, erased 0xFF
  int level = 0;                       // last access level set
  int busyPolls = 0;                   // ":s" answers busy this many times after ":c"
  bool framPresent = true;
  int refuseFramWrite = -1;  // register whose "spw" fails, -1 none

  using ScriptedTransport::ExecuteCmd;
  int ExecuteCmd(const uint8_t* command, uint32_t length, uint8_t* status, int32_t format, void* out,
                 uint32_t outSize) override {
    // Built with the explicit length, since flash data may contain zero bytes.
    std::string text(reinterpret_cast<const char*>(command), length);
    if (text.compare(0, 2, ":w") == 0 || text.compare(0, 2, ":r") == 0) {
      // ":w<address>:<count>:" then the data, or ":r<address>:<count>:", hexadecimal.
      char* end = nullptr;
      uint32_t address = std::strtoul(text.c_str() + 2, &end, 16);
      uint32_t count = (*end == ':') ? std::strtoul(end + 1, &end, 16) : 0;
      // Offset of the first data byte: in ":w80:4:" the second colon is at index 6, so the header
      // is 7 characters. Without the colons the whole text counts as header and nothing is
      // transferred.
      size_t header = (*end == ':') ? static_cast<size_t>(end - text.c_str()) + 1 : text.size();
      // Only the header is recorded, so tests can compare sent commands without the binary data.
      sent.push_back(text.substr(0, header));
      if (status) *status = 0;
      if (text[1] == 'w') {
        // Stops at the end of the command when fewer bytes arrive than the count announces.
        for (uint32_t i = 0; i < count && header + i < length; ++i) flash[address + i] = command[header + i];
        return 0;
      }
      // A colon precedes the data, so a read of 4 bytes answers with 5.
      std::string raw(1, ':');
      for (uint32_t i = 0; i < count; ++i) {
        auto it = flash.find(address + i);
        raw.push_back(static_cast<char>(it == flash.end() ? 0xFF : it->second));
      }
      return ConvertAnswer(reinterpret_cast<const uint8_t*>(raw.data()), static_cast<uint32_t>(raw.size()),
                           format, out, outSize);
    }
    return ScriptedTransport::ExecuteCmd(command, length, status, format, out, outSize);
  }

 private:
  device_io_test::Reply answer(const std::string& c) {
    char buf[32];
    if (c.compare(0, 3, "pw ") == 0) {
      std::string word = c.substr(3);
      // Dropped first, so a wrong word also takes away access gained earlier. The reply is the
      // same either way.
      level = 0;
      for (int l = 1; l <= 4; ++l)
        if (word == access_words::LevelWord(l)) level = l;
      return {0, 0, ""};
    }
    if (c.compare(0, 4, "kpr ") == 0) {
      auto it = words.find(std::strtoul(c.c_str() + 4, nullptr, 16));
      std::snprintf(buf, sizeof buf, "%x", it == words.end() ? 0xFFFFFFFFu : it->second);
      // Without access the value is still in the answer; only the status byte 1 marks the refusal.
      return {0, static_cast<uint8_t>(level >= 1 ? 0 : 1), buf};
    }
    if (c.compare(0, 4, "kpw ") == 0) {
      char* end = nullptr;
      uint32_t address = std::strtoul(c.c_str() + 4, &end, 16);
      uint32_t value = std::strtoul(end, nullptr, 16);
      // Writing needs exactly level 4, while reading is allowed from level 1.
      if (level != 4) return {0, 1, ""};
      words[address] = value;
      return {0, 0, ""};
    }
    if (c.compare(0, 4, "spr ") == 0) {
      if (!framPresent) return {0, 1, "#ERR"};
      // Indexing creates a missing register with value 0, so tests need not preset every register.
      std::snprintf(buf, sizeof buf, "%x", fram[std::strtoul(c.c_str() + 4, nullptr, 16)]);
      return {0, 0, buf};
    }
    if (c.compare(0, 4, "spw ") == 0) {
      std::string guard = access_words::Get(access_words::Secret::FramGuard);
      // A wrong guard word looks like a failed exchange (-1), not like a refusal with a status
      // byte.
      if (c.compare(4, guard.size(), guard) != 0) return {-1, 0, ""};
      char* end = nullptr;
      uint32_t reg = std::strtoul(c.c_str() + 4 + guard.size(), &end, 16);
      uint32_t value = std::strtoul(end, nullptr, 16);
      if (static_cast<int>(reg) == refuseFramWrite) return {-1, 0, ""};
      fram[reg] = value;
      return {0, 0, ""};
    }
    if (c.compare(0, 2, ":c") == 0) {
      char* end = nullptr;
      uint32_t address = std::strtoul(c.c_str() + 2, &end, 16);
      uint32_t size = std::strtoul(end + 1, nullptr, 16);
      // Erased flash is simply absent from the map and reads as 0xFF, so erasing removes the
      // entries from address up to, but not including, address + size.
      for (auto it = flash.lower_bound(address); it != flash.end() && it->first < address + size;)
        it = flash.erase(it);
      // The erase is already done; only the answer is delayed. With busyPolls 2, ":s" answers busy
      // twice and then ready.
      pendingBusy_ = busyPolls;
      return {0, 0, ""};
    }
    if (c == ":s") {
      if (pendingBusy_ > 0) {
        --pendingBusy_;
        return {0, 0, "1 busy"};
      }
      return {0, 0, "0 ready"};
    }
    // The exchange and the status byte both report success; only the text shows the error.
    return {0, 0, "#ERR unknown"};
  }

  int pendingBusy_ = 0;
};

}  // namespace device_test
