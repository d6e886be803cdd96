/*
 * Packs vendor requests into one fixed-size block and sends them through DeviceFile::Control,
 * taking 0 as success and handing any other value back as the error. VendorOut and VendorIn both
 * build on VendorBlock, and Command chains them with waitIdle into one firmware exchange. No state
 * is kept here between calls.
 */
#include "usb_client.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace usb_e2e {

std::vector<uint8_t> VendorBlock(uint8_t request, uint16_t value, uint16_t index, uint16_t length, bool in,
                                 const std::string& data) {
  std::vector<uint8_t> b(266, 0);
  b[0] = request;
  std::memcpy(&b[2], &value, 2);
  std::memcpy(&b[4], &index, 2);
  std::memcpy(&b[6], &length, 2);
  b[8] = in ? 1 : 0;
  // Data starts at byte 9, so 266 - 9 = 257 bytes is the most that fits in the block.
  std::memcpy(&b[9], data.data(), std::min<size_t>(data.size(), 257));
  return b;
}

uint32_t VendorOut(platform::DeviceFile& f, uint8_t request, const std::string& data, uint16_t value) {
  auto b = VendorBlock(request, value, 0, static_cast<uint16_t>(data.size()), false, data);
  size_t bytes = 0;
  return f.Control(kVendorRequest, b.data(), b.size(), nullptr, 0, &bytes);
}

uint32_t VendorIn(platform::DeviceFile& f, uint8_t request, uint16_t index, uint16_t length,
                  std::vector<uint8_t>* out) {
  auto b = VendorBlock(request, 0, index, length, true);
  out->assign(length, 0xCD);
  size_t bytes = 0;
  uint32_t e = f.Control(kVendorRequest, b.data(), b.size(), out->data(), out->size(), &bytes);
  // A short answer shrinks out to the bytes reported; a failed request leaves it empty.
  out->resize(e == 0 ? bytes : 0);
  return e;
}

namespace {
uint32_t waitIdle(platform::DeviceFile& f, std::vector<uint8_t>* status) {
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    uint32_t e = VendorIn(f, 0xA8, 0, 6, status);
    if (e) return e;
    if (status->size() != 6) return platform::syserr::kGenFailure;
    if ((*status)[0] == 0 && (*status)[1] == 0) return 0;
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1000))
      return platform::syserr::kSemTimeout;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
}  // namespace

CommandReply Command(platform::DeviceFile& f, const std::string& text) {
  CommandReply r;
  std::vector<uint8_t> status;
  if ((r.error = waitIdle(f, &status))) return r;
  if ((r.error = VendorOut(f, 0xA8, text))) return r;
  // This wait also refills status, so the status byte and answer length below belong to this
  // command.
  if ((r.error = waitIdle(f, &status))) return r;
  r.statusByte = status[4];
  // Low byte first: 0x34 then 0x12 gives 0x1234, or 4660 bytes.
  uint16_t length = static_cast<uint16_t>(status[2] | (status[3] << 8));
  if (length == 0) return r;
  std::vector<uint8_t> answer;
  if ((r.error = VendorIn(f, 0xA9, 0, length, &answer))) return r;
  r.answer.assign(answer.begin(), answer.end());
  return r;
}

bool FrameMarksGood(const uint8_t* frame, uint32_t w, uint32_t h) {
  uint8_t a = frame[w - 8], b = frame[w - 5];
  uint8_t c = frame[uint64_t(w) * h - 8], d = frame[uint64_t(w) * h - 5];
  // The casts make the row count wrap at 256: with h = 2208 (2208 % 256 = 160) and b = 200, d must
  // be 103, as 103 - 200 + 1 = -96 becomes 160.
  return (a & 0x0F) == (c & 0x0F) && uint8_t(d - b + 1) == uint8_t(h % 256);
}

uint32_t PipeIndex(platform::DeviceFile& f, uint32_t code, uint32_t pipe) {
  size_t bytes = 0;
  return f.Control(code, &pipe, sizeof(pipe), nullptr, 0, &bytes);
}

}  // namespace usb_e2e
