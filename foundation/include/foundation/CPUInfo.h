#pragma once
// Which instruction-set extensions the processor offers, and its description (name, vendor,
// family, model, stepping, clock). The description is read once per process and shared by all
// objects; an object holds nothing of its own.
#include <cstdint>
#include <string>

class CPUInfo {
 public:
  CPUInfo() = default;

  // True when the description is available; reads it at the first successful call. A failed
  // read leaves the values read so far and tries again at the next call.
  virtual bool QueryCPUInfo();
  // Tick-count milliseconds that pass during one second of the performance counter; blocks for
  // that second.
  virtual uint32_t GetTicksPerSecond();
  virtual std::string GetProcessorName();
  virtual std::string GetVendor();
  virtual uint16_t GetFamily();
  // Does not query first.
  virtual uint16_t GetModel();
  virtual uint16_t GetStepping();
  virtual bool HasMMX();
  virtual bool HasSSE();
  virtual bool HasSSE2();
  virtual bool Has3DNow();
  virtual bool HasSSE3();
  // Copies the processor name held now, without querying; returns whether the description has
  // been read.
  virtual bool CopyProcessorName(std::string* name);
  virtual ~CPUInfo() = default;
  // Clock in MHz.
  virtual uint32_t GetMHz();
};
