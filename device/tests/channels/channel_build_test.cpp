// The device's Init with the model builders of the ORVAR7A (finger and palm channel): a part of
// either channel that cannot be allocated makes the factory give nothing back, and the Init then
// fails with the allocation status instead of going on with an empty channel index; nothing of the
// half-built channel or of the channel built before it is left (the leak check sees to that).
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <vector>

#include "channel/CameraSettings.h"
#include "channel/Heater.h"
#include "channel/Illumination.h"
#include "channel/LUT.h"
#include "channel/LineAnalyzer.h"
#include "channel/Shutter.h"
#include "device/Device.h"
#include "device_test/PartScanner.h"
#include "foundation/TraceChannel.h"

namespace {

// Nothrow allocations are counted, their sizes kept while recording, and the one with the armed
// number fails, as on a full heap.
std::atomic<int> gCount{0};
std::atomic<int> gFailAt{-1};
std::atomic<bool> gRecording{false};
std::vector<size_t>* gSizes = nullptr;

}  // namespace

void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  const int index = gCount.fetch_add(1);
  if (index == gFailAt.load()) return nullptr;
  if (gRecording.load() && gSizes) {
    gRecording = false;  // the vector's own growth is not counted as the scanner's
    gSizes->push_back(n);
    gRecording = true;
  }
  try {
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}

namespace {

using device_test::PartScanner;

class TestDevice : public ORVA::Device {
 public:
  explicit TestDevice(PartScanner& scanner) : Device(2, scanner.GetPath(), &scanner) {}
  ORVA::StatusCode _SetOperationMode(int32_t, bool) override { return ORVA::STATUS_OK; }
};

// What a builder allocates first, in its order: the trace channel and the six parts.
const std::vector<size_t> kParts = {
    sizeof(TraceChannel),  sizeof(ORVA::Heater), sizeof(ORVA::Illumination), sizeof(ORVA::CameraSettings),
    sizeof(ORVA::Shutter), sizeof(ORVA::LUT_HW), sizeof(ORVA::LineAnalyzer)};

// The allocation numbers (counted from the start of the Init) at which each channel's parts begin.
std::vector<int> partRuns(const std::vector<size_t>& sizes) {
  std::vector<int> runs;
  for (size_t i = 0; i + kParts.size() <= sizes.size(); ++i)
    if (std::equal(kParts.begin(), kParts.end(), sizes.begin() + static_cast<long>(i)))
      runs.push_back(static_cast<int>(i));
  return runs;
}

struct ChannelTypes {
  const char* name;
  int32_t first, second;  // the channel types of index 0 and 1
};

// An Init of a scanner of the ORVAR7A's type with those channel types: the allocation numbered
// failAt fails (-1: none), and the sizes of the Init's allocations go to *sizes when given.
ORVA::StatusCode init(const ChannelTypes& setup, int failAt, std::vector<size_t>* sizes,
                      bool* initialized = nullptr, bool* open = nullptr, uint32_t* status = nullptr) {
  PartScanner scanner("V85.45");
  scanner.status = 1;
  TestDevice device(scanner);
  ORVA::IConfigTable* table = nullptr;
  device.GetConfigTable(&table);
  table->SetChannelType(0, setup.first);
  table->SetChannelType(1, setup.second);
  gCount = 0;
  gFailAt = failAt;
  gSizes = sizes;
  gRecording = sizes != nullptr;
  const ORVA::StatusCode result = device.Init(false, false);
  gRecording = false;
  gSizes = nullptr;
  gFailAt = -1;
  if (initialized) *initialized = device.IsInitialized();
  if (open) *open = scanner.IsOpen();
  if (status) *status = scanner.status;
  device.Exit();
  return result;
}

TEST(DeviceChannelBuild, APartThatCannotBeAllocatedFailsTheInit) {
  // Either channel of the scanner on its own: the other index has no channel.
  const ChannelTypes setups[] = {{"finger channel", ORVA::CHANNEL_KA1, ORVA::CHANNEL_NONE},
                                 {"palm channel", ORVA::CHANNEL_NONE, ORVA::CHANNEL_KA2}};
  for (const ChannelTypes& setup : setups) {
    SCOPED_TRACE(setup.name);
    std::vector<size_t> sizes;
    init(setup, -1, &sizes);
    const std::vector<int> runs = partRuns(sizes);
    ASSERT_EQ(runs.size(), 1u);
    for (int k = 0; k < static_cast<int>(kParts.size()); ++k) {
      SCOPED_TRACE(testing::Message() << "part " << k);
      bool initialized = true, open = true;
      uint32_t status = 1;
      EXPECT_EQ(init(setup, runs[0] + k, nullptr, &initialized, &open, &status), ORVA::ERR_MEM_ALLOC);
      EXPECT_FALSE(initialized);
      EXPECT_FALSE(open);
      EXPECT_EQ(status & 1, 0u);  // the host's mark is taken back
    }
  }
}

}  // namespace
