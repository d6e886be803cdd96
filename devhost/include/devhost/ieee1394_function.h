#pragma once
// The seam between the IEEE 1394 bus stand-in and a device on it (the simulated scanners
// implement Ieee1394Function). Asynchronous transactions reach the device's initial register
// space (0xFFFF F0000000 + offset) as reads and writes; isochronous data goes the other way: the
// device transmits whole frames on a channel, and the bus hands them to whatever listens there.
#include <cstdint>
#include <string>

namespace devhost::ieee1394 {

// Response of an asynchronous transaction.
enum class Response : uint8_t {
  kComplete = 0,
  kDataError = 5,      // the device refused the data
  kAddressError = 7,   // nothing at that address (or not that wide)
  kNoResponse = 0xFF,  // the device did not answer (it left the bus)
};

// What the bus gives a device to transmit on.
class IsochTransmitter {
 public:
  virtual ~IsochTransmitter() = default;
  // One frame on a channel, as a run of packets; a frame no one listens for is lost.
  virtual void Transmit(uint32_t channel, const uint8_t* data, uint32_t length) = 0;
};

class Ieee1394Function {
 public:
  virtual ~Ieee1394Function() = default;

  // Fixed while plugged: the model part and the unique part of the device-interface path
  // (\\?\1394#vud&orva&<unit>#<serial>#{class}).
  virtual std::string UnitName() const = 0;
  virtual std::string SerialNumber() const = 0;
  // Speed code of the device's link (1, 2, 4, 8 for 100 to 800 Mbit/s).
  virtual uint32_t SpeedCode() const { return 4; }

  // Asynchronous transactions; offset is relative to 0xF0000000 of the initial register space.
  virtual Response Read(uint32_t offset, uint8_t* data, uint32_t length) = 0;
  virtual Response Write(uint32_t offset, const uint8_t* data, uint32_t length) = 0;

  // The bus the device transmits on; nullptr when the device leaves it. Once this returns with
  // nullptr, the device no longer calls the old transmitter.
  virtual void SetTransmitter(IsochTransmitter* bus) = 0;
};

// Faults of the bus port (the control command injects them). A fault fires on the (skip + 1)-th
// matching event and then on the next count - 1.
struct Fault {
  enum class Kind : uint8_t {
    kLostPacket,  // one packet of a transmitted frame never arrives (counted per frame)
    kVanish,      // the device leaves the bus: transactions fail, attached buffers end, and the
                  // PnP manager removes the device
  };
  Kind kind = Kind::kLostPacket;
  uint32_t skip = 0;
  uint32_t count = 1;
};

}  // namespace devhost::ieee1394
