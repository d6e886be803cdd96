#pragma once
// Device lists whose monitor still runs when the process ends (a manager left running until then,
// as the firmware updater does): their monitors are stopped at exit, before the static objects
// that a delivery uses are destroyed. The stop is bounded; a monitor thread that is still busy in
// a callback then (one that waits for the exiting thread, or the exiting thread itself) is left,
// and its list delivers nothing more. Only the process that made the lists stops them: a forked
// child leaves its parent's monitors alone.
namespace device_io {

class DeviceList_private;

namespace exit_stop {

// A list whose monitor runs; the first one registers the stop at exit.
void Enrol(DeviceList_private* list);
// Returns once no stop at exit works on the list any more (at most the stop's budget).
void Withdraw(DeviceList_private* list);
// A delivery has run: what it made on first use (trace settings, the transports' objects) is
// destroyed at exit after the stop too, so the stop is registered once more, after them.
void Delivered();

}  // namespace exit_stop
}  // namespace device_io
