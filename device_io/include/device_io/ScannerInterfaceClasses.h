#pragma once
// The device-interface classes the scanners appear under, as lower-case braced text.

namespace device_io {

// The scanner interface class of the IEEE 1394 driver (the maker's own GUID).
constexpr const char kIeee1394ScannerInterfaceClass[] = "{8d3f6a21-4c7e-4b95-a0d2-5e19c7b3f604}";
// The system's USB device interface class.
constexpr const char kUsbDeviceInterfaceClass[] = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

}  // namespace device_io
