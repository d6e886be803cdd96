#pragma once
// The faults a firmware update meets, and the revision a scanner reports, as devhost's control
// command sets them. They belong to a USB serial, not to one plugged object, so that they outlast
// the restarts into the boot firmware and back that an update makes.
#include <optional>
#include <string>

namespace sim {

enum class UpdateFault {
  ReadBackDiffers,  // ":r" answers the flash with its first byte changed
  EraseNeverEnds,   // ":s" stays busy
  CheckFails,       // "J0" reports an error
  StaysAway,        // after a restart into the normal firmware the scanner stays off the bus
  PowerReadFails,   // "pow" without argument is refused
};

// "readback", "erase-stuck", "check", "stays-away", "pow".
bool UpdateFaultFromName(const std::string& name, UpdateFault* fault);
const char* UpdateFaultNames();

void SetUpdateFault(const std::string& serial, UpdateFault fault);
bool HasUpdateFault(const std::string& serial, UpdateFault fault);
void ClearUpdateFaults(const std::string& serial);

// The answer of "rev" for that serial in place of the model's; nullopt when none is set.
void SetRevision(const std::string& serial, const std::string& revision);
std::optional<std::string> RevisionOf(const std::string& serial);

}  // namespace sim
