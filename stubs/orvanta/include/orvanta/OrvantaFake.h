#pragma once
// Scripting the fake build of the Orvanta library: what each call answers, and what was asked.
#include <string>
#include <vector>

#include "orvanta/Orvanta.h"

namespace orvanta_fake {

struct PadCall {
  int index;
  int kind;
  int padState;
  bool operator==(const PadCall& o) const {
    return index == o.index && kind == o.kind && padState == o.padState;
  }
};

// A record whose fields are copied up to the field size (longer texts fill it unterminated).
ORVA_DeviceRecord MakeRecord(const std::string& serial, const std::string& type, const std::string& iface);

// Back to no devices, every result 0, empty logs, no callback.
void Reset();
void SetInitResult(int result);
void SetCountResult(int result);
void SetDevices(const std::vector<ORVA_DeviceRecord>& devices);
// GetDeviceInfo fails for these indices.
void SetFailingIndices(const std::vector<int>& indices);
void SetPadResult(int result);

std::vector<PadCall> PadCalls();
int InitCalls();
int ExitCalls();
// GetDeviceInfo calls so far.
int InfoCalls();

// Calls the registered count callback with the current device count on a thread of its own and
// waits for that thread to end; false without a callback.
bool FireDeviceCount();

}  // namespace orvanta_fake
