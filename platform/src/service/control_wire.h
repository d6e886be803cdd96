#pragma once
// Messages on a service host's control socket: a request is the control, the event type and the
// event bytes; the answer is the handler's result and the status after it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/service_control.h"

namespace platform::svc::wire {

constexpr int kControlTimeoutMs = 30000;

inline void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline std::uint32_t get32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

inline std::vector<std::uint8_t> EncodeStatus(std::uint32_t result, const ServiceStatus& s) {
  std::vector<std::uint8_t> b;
  for (std::uint32_t v : {result, s.serviceType, s.currentState, s.controlsAccepted, s.win32ExitCode,
                          s.serviceSpecificExitCode, s.checkPoint, s.waitHint, std::uint32_t(s.processId)})
    put32(b, v);
  return b;
}

inline bool DecodeStatus(const std::vector<std::uint8_t>& b, std::uint32_t& result, ServiceStatus& s) {
  if (b.size() != 36) return false;
  const std::uint8_t* p = b.data();
  result = get32(p);
  s.serviceType = get32(p + 4);
  s.currentState = get32(p + 8);
  s.controlsAccepted = get32(p + 12);
  s.win32ExitCode = get32(p + 16);
  s.serviceSpecificExitCode = get32(p + 20);
  s.checkPoint = get32(p + 24);
  s.waitHint = get32(p + 28);
  s.processId = static_cast<pid_t>(get32(p + 32));
  return true;
}

}  // namespace platform::svc::wire
