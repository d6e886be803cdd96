/*
 * Drives a device information set through a driver installation, from an identifier to a queue of
 * file copies. The fixture stores a package and a device node, then opens the device in an empty
 * set. From there the order matters: build the driver list, select one of its entries, put a queue
 * and flags in the install parameters, and call the class installer, which fills the queue without
 * copying. The tests share one driver store, so each package or node they write replaces the one
 * of the same name.
 */
#include "platform/setup_api.h"

#include <gtest/gtest.h>

#include "platform/known_folders.h"
#include "platform/setup_store.h"

namespace platform::setup {
namespace syserr = platform::syserr;

namespace {

const char kDevice[] = "USB\\VID_7A2E&PID_0103\\SN1";

// Scanner, Hidden and Rival name the device's hardware identifier. ByClass fits only through the
// compatible identifier USB\Class_FF, and the second ExcludeFromSelect line hides it by its other
// identifier. Elsewhere fits nothing. The first ExcludeFromSelect line ends in _NOPE and so hides
// no entry: identifiers are compared whole, not by their beginning.
const char kPackage[] = R"([Version]
Provider=%P%
[Manufacturer]
%M%=Models
Other Maker=OtherModels
[Models]
Scanner=Scan_Install, USB\VID_7A2E&PID_0103
Hidden=Hidden_Install, USB\VID_7A2E&PID_0103
Elsewhere=Scan_Install, USB\VID_1111&PID_0001
ByClass=Scan_Install, USB\VID_9999&PID_0001, USB\Class_FF
[OtherModels]
Rival=Scan_Install, USB\VID_7A2E&PID_0103
[ControlFlags]
ExcludeFromSelect=USB\VID_7A2E&PID_0103_NOPE
ExcludeFromSelect=USB\VID_9999&PID_0001
[Scan_Install]
CopyFiles=Main.Files, Helpers
CopyFiles=@single.dll
[Hidden_Install]
[Main.Files]
scan.sys
scan.cat, scan_signed.cat
[Helpers]
helper.dll
[DestinationDirs]
DefaultDestDir=11
Main.Files=12
Helpers=10,Orva\Tools
[Strings]
P="Orva"
M="Orva"
)";

// Stores the node that the tests query. It has no device description and its driver key holds
// InfPath alone, which the tests for absent values rely on.
void writeNode(const std::string& id) {
  DeviceNode node;
  node.properties[kPropertyHardwareId] =
      RegistryValue::MultiText({"USB\\VID_7A2E&PID_0103&REV_0100", "USB\\VID_7A2E&PID_0103"});
  node.properties[kPropertyCompatibleIds] = RegistryValue::MultiText({"USB\\Class_FF"});
  node.properties[kPropertyMfg] = RegistryValue::Text("Orva");
  node.driverKey["InfPath"] = RegistryValue::Text("pkg.inf");
  ASSERT_TRUE(StoreDeviceNode(id, node));
}

std::string windowsDir() {
  std::string w;
  EXPECT_TRUE(platform::GetKnownFolderPath(platform::KnownFolder::Windows, &w));
  return w;
}

class SetupApi : public ::testing::Test {
 protected:
  // The node must be stored before OpenDeviceInfo, which reports kNoSuchDevinst for an identifier
  // without one.
  void SetUp() override {
    ASSERT_TRUE(InstallDriverPackage("pkg.inf", kPackage));
    writeNode(kDevice);
    set = DeviceInfoSet::CreateEmpty();
    ASSERT_EQ(set->OpenDeviceInfo(kDevice, &device), syserr::kSuccess);
  }
  // Walks the list by index until a call fails, so a list that was never built and an empty one
  // both give an empty vector.
  std::vector<DriverInfoData> drivers() {
    std::vector<DriverInfoData> out;
    DriverInfoData d;
    for (uint32_t i = 0; set->EnumDriverInfo(device, kSpditClassDriver, i, &d) == syserr::kSuccess; ++i)
      out.push_back(d);
    return out;
  }
  // The maker is added to show which [Manufacturer] line an entry came through: Rival shares
  // Scanner's identifier but belongs to another maker.
  std::vector<std::string> descriptions() {
    std::vector<std::string> out;
    for (const auto& d : drivers()) out.push_back(d.description + "/" + d.mfgName);
    return out;
  }
  std::unique_ptr<DeviceInfoSet> set;
  DeviceInfoData device;
};

}  // namespace

TEST_F(SetupApi, DevicesOpenByInstanceIdentifier) {
  DeviceInfoData again, none;
  EXPECT_EQ(set->OpenDeviceInfo(kDevice, &again), syserr::kSuccess);
  // Opening a device twice gives the same record, not a second one; the enumeration below
  // therefore ends at index 1, and the failed open added nothing either.
  EXPECT_EQ(again.index, device.index);
  EXPECT_EQ(set->OpenDeviceInfo("USB\\VID_7A2E&PID_0103\\NOBODY", &none), error::kNoSuchDevinst);
  EXPECT_EQ(set->EnumDeviceInfo(0, &again), syserr::kSuccess);
  EXPECT_EQ(again.instanceId, kDevice);
  EXPECT_EQ(set->EnumDeviceInfo(1, &again), error::kNoMoreItems);
  // A record of another set is not this set's.
  auto other = DeviceInfoSet::CreateEmpty();
  InstallParams p;
  EXPECT_EQ(other->GetDeviceInstallParams(device, &p), syserr::kInvalidParameter);
}

TEST_F(SetupApi, PropertiesAndDriverKeyAsBytes) {
  uint32_t type = 0;
  std::string bytes;
  ASSERT_EQ(set->GetDeviceRegistryProperty(device, kSpdrpMfg, 256, &type, &bytes), syserr::kSuccess);
  EXPECT_EQ(type, kRegSz);
  // The length is given so that the terminating NUL is part of the expected bytes: four letters
  // and the NUL make 5, which is why a limit of 4 fails next.
  EXPECT_EQ(bytes, std::string("Orva\0", 5));
  EXPECT_EQ(set->GetDeviceRegistryProperty(device, kSpdrpMfg, 4, &type, &bytes), syserr::kInsufficientBuffer);
  ASSERT_EQ(set->GetDeviceRegistryProperty(device, kSpdrpCompatibleIds, 256, &type, &bytes),
            syserr::kSuccess);
  // A list of texts ends with a second NUL: 12 characters, one NUL for the text and one for the
  // list make 14.
  EXPECT_EQ(bytes, std::string("USB\\Class_FF\0\0", 14));
  EXPECT_EQ(set->GetDeviceRegistryProperty(device, kSpdrpDeviceDesc, 256, &type, &bytes),
            syserr::kInvalidParameter);

  std::unique_ptr<RegistryKeyHandle> key;
  EXPECT_EQ(set->OpenDevRegKey(device, kDicsFlagGlobal, 0, kDiregDev, kKeyRead, &key),
            syserr::kInvalidParameter);
  // The driver key opens for reading only; the wider access mask is denied before any key is
  // handed out.
  EXPECT_EQ(set->OpenDevRegKey(device, kDicsFlagGlobal, 0, kDiregDrv, 0xF003F, &key), syserr::kAccessDenied);
  ASSERT_EQ(set->OpenDevRegKey(device, kDicsFlagGlobal, 0, kDiregDrv, kKeyRead, &key), syserr::kSuccess);
  EXPECT_EQ(key->QueryValue("infpath", 260, &type, &bytes), syserr::kSuccess);
  EXPECT_EQ(bytes, std::string("pkg.inf\0", 8));
  // "pkg.inf" has 7 characters and needs 8 bytes with its NUL. A short limit gives kMoreData here,
  // not the kInsufficientBuffer of the property call.
  EXPECT_EQ(key->QueryValue("InfPath", 7, &type, &bytes), syserr::kMoreData);
  EXPECT_EQ(key->QueryValue("DriverDesc", 256, &type, &bytes), syserr::kFileNotFound);

  // Replaces the stored node by one without a driver key. The set was opened earlier, so the
  // failure below shows that OpenDevRegKey looks at the store when called.
  DeviceNode bare;
  bare.properties[kPropertyMfg] = RegistryValue::Text("Orva");
  ASSERT_TRUE(StoreDeviceNode(kDevice, bare));
  EXPECT_EQ(set->OpenDevRegKey(device, kDicsFlagGlobal, 0, kDiregDrv, kKeyRead, &key), syserr::kFileNotFound);
}

TEST_F(SetupApi, DriverListHoldsTheFittingEntriesOfTheInstalledPackages) {
  ASSERT_EQ(set->BuildDriverInfoList(device, kSpditClassDriver), syserr::kSuccess);
  // Hardware and compatible identifiers both fit; entries excluded from selection are left out.
  EXPECT_EQ(descriptions(), (std::vector<std::string>{"Scanner/Orva", "Hidden/Orva", "Rival/Other Maker"}));
  EXPECT_EQ(drivers()[0].providerName, "Orva");

  InstallParams params;
  // The parameters are read, changed and written back, so that the other fields keep their values.
  ASSERT_EQ(set->GetDeviceInstallParams(device, &params), syserr::kSuccess);
  params.flagsEx |= kDiFlagsExAllowExcludedDrvs;
  ASSERT_EQ(set->SetDeviceInstallParams(device, params), syserr::kSuccess);
  // A changed flag acts only on a new build. The build replaces the old list, so four entries
  // follow and not seven, with ByClass at its place in file order.
  ASSERT_EQ(set->BuildDriverInfoList(device, kSpditClassDriver), syserr::kSuccess);
  EXPECT_EQ(descriptions(),
            (std::vector<std::string>{"Scanner/Orva", "Hidden/Orva", "ByClass/Orva", "Rival/Other Maker"}));

  // Another package fits too, until only the driver path's package is searched.
  ASSERT_TRUE(InstallDriverPackage(
      "zz.inf", "[Version]\nProvider=Z\n[Manufacturer]\nZ=M\n[M]\nZed=S, USB\\VID_7A2E&PID_0103\n"));
  // Installing does not parse the text, so a malformed package can enter the store; a build over
  // all packages passes over it and still succeeds.
  ASSERT_TRUE(InstallDriverPackage("broken.inf", "[oops\n"));
  ASSERT_EQ(set->BuildDriverInfoList(device, kSpditClassDriver), syserr::kSuccess);
  EXPECT_EQ(descriptions().back(), "Zed/Z");
  params.flags |= kDiEnumSingleInf;
  params.driverPath = "pkg.inf";
  ASSERT_EQ(set->SetDeviceInstallParams(device, params), syserr::kSuccess);
  ASSERT_EQ(set->BuildDriverInfoList(device, kSpditClassDriver), syserr::kSuccess);
  // Zed is gone, while the four entries of pkg.inf remain because the flag for excluded drivers is
  // still set.
  EXPECT_EQ(descriptions().size(), 4u);
  // With a single package asked for, one that is malformed, absent or named by a path or an empty
  // text fails the build instead of being passed over.
  for (const char* bad : {"broken.inf", "missing.inf", "../pkg.inf", ""}) {
    params.driverPath = bad;
    ASSERT_EQ(set->SetDeviceInstallParams(device, params), syserr::kSuccess);
    EXPECT_NE(set->BuildDriverInfoList(device, kSpditClassDriver), syserr::kSuccess) << bad;
  }

  ASSERT_EQ(set->DestroyDriverInfoList(device, kSpditClassDriver), syserr::kSuccess);
  DriverInfoData d;
  EXPECT_EQ(set->EnumDriverInfo(device, kSpditClassDriver, 0, &d), error::kNoMoreItems);
}

TEST_F(SetupApi, DriverDetailAcceptsAShortBuffer) {
  ASSERT_EQ(set->BuildDriverInfoList(device, kSpditClassDriver), syserr::kSuccess);
  DriverInfoData d = drivers()[0];
  DriverInfoDetail detail;
  uint32_t required = 0;
  // The fixed fields are filled even though the call reports a short buffer; only the identifiers
  // are left out, and required tells the size for a second call.
  EXPECT_EQ(set->GetDriverInfoDetail(device, d, kDriverDetailFixedSize, &detail, &required),
            syserr::kInsufficientBuffer);
  EXPECT_EQ(detail.sectionName, "Scan_Install");
  EXPECT_EQ(detail.drvDescription, "Scanner");
  EXPECT_EQ(detail.infFileName, *InfPath("pkg.inf"));
  EXPECT_TRUE(detail.hardwareIds.empty());
  // The identifier has 21 characters, and one NUL ends it and another ends the list, so 23 bytes
  // come on top of the fixed size.
  ASSERT_EQ(required, kDriverDetailFixedSize + std::string("USB\\VID_7A2E&PID_0103").size() + 2);
  EXPECT_EQ(set->GetDriverInfoDetail(device, d, required, &detail, nullptr), syserr::kSuccess);
  EXPECT_EQ(detail.hardwareIds, std::vector<std::string>{"USB\\VID_7A2E&PID_0103"});
  // Below the fixed size not even the short form is possible, so the error is a different one.
  EXPECT_EQ(set->GetDriverInfoDetail(device, d, kDriverDetailFixedSize - 1, &detail, nullptr),
            syserr::kInvalidParameter);
  // A record is checked against the built list, so a copy with a changed description matches no
  // entry and can be neither detailed nor selected.
  DriverInfoData forged = d;
  forged.description = "Forged";
  EXPECT_EQ(set->GetDriverInfoDetail(device, forged, required, &detail, nullptr), syserr::kInvalidParameter);
  EXPECT_EQ(set->SetSelectedDriver(device, forged), syserr::kInvalidParameter);
}

TEST_F(SetupApi, ClassInstallerQueuesTheInstallSectionsFilesOnly) {
  ASSERT_EQ(set->BuildDriverInfoList(device, kSpditClassDriver), syserr::kSuccess);
  // A built list is not enough: no entry is selected by default.
  EXPECT_EQ(set->CallClassInstaller(kDifInstallDeviceFiles, device), error::kNoDriverSelected);
  ASSERT_EQ(set->SetSelectedDriver(device, drivers()[0]), syserr::kSuccess);
  // Without the queue-only flag and a queue nothing happens.
  EXPECT_EQ(set->CallClassInstaller(kDifInstallDeviceFiles, device), syserr::kNotSupported);
  auto queue = FileQueue::Open();
  InstallParams params;
  ASSERT_EQ(set->GetDeviceInstallParams(device, &params), syserr::kSuccess);
  params.flags |= kDiNoVcp;
  // The parameters hold a plain pointer, so the queue must outlive every call that uses it.
  params.fileQueue = queue.get();
  ASSERT_EQ(set->SetDeviceInstallParams(device, params), syserr::kSuccess);
  // The queue and flag are in place now, so it is the function code alone that is not supported.
  EXPECT_EQ(set->CallClassInstaller(0x02, device), syserr::kNotSupported);
  ASSERT_EQ(set->CallClassInstaller(kDifInstallDeviceFiles, device), syserr::kSuccess);

  std::string w = windowsDir(), store = platform::setup::InfDirectory();
  std::vector<std::string> seen;
  // Starts at a value other than 0, so that the 0 expected later proves Scan wrote it.
  uint32_t result = 7;
  ASSERT_EQ(queue->Scan(
                kSpqScanUseCallback,
                [&](const FileQueue::Copy& c) {
                  seen.push_back(c.source + " -> " + c.target);
                  return 0u;
                },
                &result),
            syserr::kSuccess);
  EXPECT_EQ(result, 0u);
  // Copies follow the order of the CopyFiles lines. Main.Files goes to folder 12,
  // system32/drivers, and its second line names the target first and the source second. Helpers
  // goes to folder 10, the Windows folder, plus Orva\Tools. The '@' names a single file without a
  // section, so single.dll takes DefaultDestDir, 11, which is system32.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      store + "/scan.sys -> " + w + "/system32/drivers/scan.sys",
                      store + "/scan_signed.cat -> " + w + "/system32/drivers/scan.cat",
                      store + "/helper.dll -> " + w + "/Orva/Tools/helper.dll",
                      store + "/single.dll -> " + w + "/system32/single.dll",
                  }));
  // A callback's non-zero result ends the scan.
  int calls = 0;
  // The first scan did not use up the queue. This one stops at the second of four copies; Scan
  // itself still succeeds and passes the callback's 5 out through result.
  ASSERT_EQ(queue->Scan(
                kSpqScanUseCallback, [&](const FileQueue::Copy&) { return ++calls == 2 ? 5u : 0u; }, &result),
            syserr::kSuccess);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(result, 5u);
  EXPECT_EQ(queue->Scan(
                1, [](const FileQueue::Copy&) { return 0u; }, &result),
            syserr::kInvalidParameter);

  // An install section without files queues nothing.
  auto empty = FileQueue::Open();
  params.fileQueue = empty.get();
  ASSERT_EQ(set->SetDeviceInstallParams(device, params), syserr::kSuccess);
  // Entry 1 is Hidden, whose install section has no lines; that is a success with nothing to copy,
  // not an error.
  ASSERT_EQ(set->SetSelectedDriver(device, drivers()[1]), syserr::kSuccess);
  ASSERT_EQ(set->CallClassInstaller(kDifInstallDeviceFiles, device), syserr::kSuccess);
  EXPECT_TRUE(empty->Copies().empty());
}

TEST_F(SetupApi, PackagesThatWouldWriteOutsideTheirFoldersAreRefused) {
  struct Case {
    const char* install;
    uint32_t expected;
  };
  // In turn: a target, a source and a subfolder that climb with "..", a folder number that is not
  // supported, one that is not a number, and a path after '@'. The last case names a section that
  // does not exist and has its own error code.
  const Case cases[] = {
      {"CopyFiles=F\n[F]\n..\\evil.sys\n[DestinationDirs]\nF=12\n", syserr::kInvalidParameter},
      {"CopyFiles=F\n[F]\nx.sys, ../evil\n[DestinationDirs]\nF=12\n", syserr::kInvalidParameter},
      {"CopyFiles=F\n[F]\nx.sys\n[DestinationDirs]\nF=10,..\\..\\etc\n", syserr::kInvalidParameter},
      {"CopyFiles=F\n[F]\nx.sys\n[DestinationDirs]\nF=16422\n", syserr::kInvalidParameter},
      {"CopyFiles=F\n[F]\nx.sys\n[DestinationDirs]\nF=abc\n", syserr::kInvalidParameter},
      {"CopyFiles=@/etc/passwd\n", syserr::kInvalidParameter},
      {"CopyFiles=Missing\n", 0xE0000102},
  };
  for (const Case& c : cases) {
    std::string text =
        std::string(
            "[Version]\nProvider=Orva\n[Manufacturer]\nOrva=M\n[M]\nS=I, USB\\VID_7A2E&PID_0103\n[I]\n") +
        c.install;
    // Overwrites pkg.inf for each case, so the list must be rebuilt and the driver selected again
    // before the call.
    ASSERT_TRUE(InstallDriverPackage("pkg.inf", text));
    ASSERT_EQ(set->BuildDriverInfoList(device, kSpditClassDriver), syserr::kSuccess);
    ASSERT_EQ(set->SetSelectedDriver(device, drivers()[0]), syserr::kSuccess);
    auto queue = FileQueue::Open();
    InstallParams params;
    params.flags = kDiNoVcp;
    params.fileQueue = queue.get();
    // The queue lives for one turn of the loop, so its pointer must replace the previous one
    // before the installer runs.
    ASSERT_EQ(set->SetDeviceInstallParams(device, params), syserr::kSuccess);
    EXPECT_EQ(set->CallClassInstaller(kDifInstallDeviceFiles, device), c.expected) << c.install;
    EXPECT_TRUE(queue->Copies().empty()) << c.install;
  }
}

}  // namespace platform::setup
