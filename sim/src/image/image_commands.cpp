// The image stream commands: geometry, start and stop of streaming.
#include "sim/command_table.h"
#include "sim/scanner_context.h"

namespace sim {

void AddImageCommands(CommandTable& table) {
  // "isc %x": the argument selects channels; every value gets the one stream's geometry.
  table.Add({"isc", false, [](ScannerContext& s, const std::string&) {
               CommandResult r;
               r.answer = s.stream.GeometryAnswer();
               return r;
             }});
  // "iss 0" and "iss 0xff" both start streaming from the start of a frame.
  table.Add({"iss", false, [](ScannerContext& s, const std::string&) {
               s.stream.StartStreaming();
               return CommandResult{};
             }});
  table.Add({"isp", false, [](ScannerContext& s, const std::string&) {
               s.stream.StopStreaming();
               return CommandResult{};
             }});
}

}  // namespace sim
