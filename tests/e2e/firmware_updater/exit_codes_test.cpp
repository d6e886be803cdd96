// Unattended runs of the real OV_FirmwareUpdater against devhost with simulated scanners, Wardmon
// and the core: one case per situation, each with its exit code and its standard-error text.
#include <algorithm>
#include <cstdio>
#include <functional>

#include "orva_test/env.h"
#include "updater_chain.h"

namespace {

using updater_e2e::DeviceLines;
using updater_e2e::PackageFiles;
using updater_e2e::UpdaterChain;

const std::string kSerial = "FU0001";
const std::string kCurrent = "130.62 (rev. 0)";  // HALVIK_12: "V130.62", revision "C"
// Starts with a newline because it follows the device lines directly in the compared text.
const std::string kStart = "\nStart Firmware Update...\n";
// Continues the "Check File" line of the file that failed, hence no newline in front.
const std::string kCheckFailed = "INVALID!\n\nERROR: Checking of input files failed!\n";
const std::string kProgramFailed =
    "\nERROR: Firmware Update failed!\n\nPlease notice:\n"
    "In some cases Windows might ask for installation of a new device driver.\n"
    "Please (re)-install the device driver in this situation and retry the update afterwards!\n";

// What one case arranges and what the run must give.
struct Expected {
  // The run's exit code and its whole standard-error text are compared with these, so one extra
  // blank or newline fails the case.
  std::vector<std::string> arguments;
  int code = 0;
  std::string err;
};

// Declared ahead because Case takes functions on ExitCodes, while ExitCodes itself derives from a
// template over Case.
class ExitCodes;
struct Case {
  // The default for verify lets a table row consist of a name and an arrange function alone.
  Case(const char* name, std::function<Expected(ExitCodes&)> arrange,
       std::function<void(ExitCodes&)> verify = {})
      : name(name), arrange(std::move(arrange)), verify(std::move(verify)) {}
  const char* name;
  // Runs before the updater starts: it sets up scanners and package, and builds the expected text
  // from the paths it has just written.
  std::function<Expected(ExitCodes&)> arrange;
  // Runs after the updater has ended, for what the exit code and text cannot show, such as flash
  // contents or power state.
  std::function<void(ExitCodes&)> verify;  // may be empty
};

class ExitCodes : public UpdaterChain, public ::testing::WithParamInterface<Case> {
 public:
  // A failed ASSERT leaves only this function, not the arrange function that called it; the test
  // body therefore asks for fatal failures before it starts the updater.
  void PlugOne() {
    Plug("HALVIK_12", kSerial);
    ASSERT_TRUE(WaitForCount(1));
  }
  // The text for a package whose two files both pass, in the order user.bin, then setup.mac.
  std::string Checked(const PackageFiles& f) {
    return "\nChecking input files:\nCheck File 1/2: '" + f.folder + "/user.bin'... OK.\nCheck File 2/2: '" +
           f.folder + "/setup.mac'... OK.\n\nChecking of input files went fine!\n";
  }
  static std::string Updating(const std::string& version) {
    return "\nUpdating to Firmware '" + version + "'...\nDo not switch off the device during update!\n";
  }
  // Kept in the fixture so that verify can compare the scanner with the files arrange wrote; cases
  // that need no such comparison use a local instead.
  PackageFiles files;
};

// The first file fails to program with the scanner set to fail that way.
Expected ProgrammingFails(ExitCodes& t, const std::string& fault, int code) {
  // The scanner is plugged before the fault is set, since the fault is addressed by its serial
  // number. The code parameter is only the number printed after "Return code:", for example -600;
  // the process itself ends with 5 for each of these faults. The device lines come twice: first
  // without a package version, then with 130.70 once the package has been matched.
  t.PlugOne();
  t.Control({"fault", kSerial, fault});
  t.files = t.WriteFiles();
  return Expected{{"/p:" + t.StandardPackage(t.files, 130, "130.70")},
                  5,
                  DeviceLines(kSerial, kCurrent) + DeviceLines(kSerial, kCurrent, "130.70") + kStart +
                      t.Checked(t.files) + ExitCodes::Updating("130.70") + "Program File 1/2: '" +
                      t.files.folder + "/user.bin'... FAILED!\nReturn code: " + std::to_string(code) + ".\n" +
                      kProgramFailed};
}

// The lambdas capture nothing and reach the fixture through their argument, so the table can be
// built at program start, before any fixture exists.
const Case kCases[] = {
    {"SwitchInUpperCaseEndsAtOnceWithNoOutput",
     [](ExitCodes& t) {
       auto f = t.WriteFiles();
       // The package itself is a valid one, so the capital P is the only thing that can end the
       // run.
       return Expected{{"/P:" + t.StandardPackage(f, 130, "130.70")}, 1, ""};
     }},
    {"EmptyPackagePathCannotBeOpened",
     [](ExitCodes& t) {
       t.PlugOne();
       // The device lines are expected before the error, so the scanners are listed before the
       // package is opened. The quotes in the message enclose the empty path.
       return Expected{{"/p:"},
                       1,
                       DeviceLines(kSerial, kCurrent) +
                           "ERROR: Can't open file\n''!\n\nSelect different configuration file!\n"};
     }},
    {"PackageForANewerUpdaterIsRefusedAndBlanksAroundTheSwitchAreDropped",
     [](ExitCodes& t) {
       t.PlugOne();
       auto f = t.WriteFiles();
       // 1.3 against the updater's own 1.2: the same major number with a higher minor one is
       // enough for a refusal.
       std::string path = t.WritePackage(f.folder, "new.fwu", "[TOC]\nMINAPPVER=1.3\nV01=130\n");
       // The blanks sit on both sides of the switch, and the extra argument must not change the
       // outcome.
       return Expected{
           {"  /p:" + path + " ", "/further"},
           1,
           DeviceLines(kSerial, kCurrent) +
               "ERROR: You need version 1.3 or later 1.x version of OV_FirmwareUpdater.exe!\n"
               "Your OV_FirmwareUpdater.exe has version 1.2.\n\n"
               "Select different configuration file or use correct version of OV_FirmwareUpdater!\n"};
     }},
    {"UnreadableMinimumVersion",
     [](ExitCodes& t) {
       t.PlugOne();
       auto f = t.WriteFiles();
       // A lone 1 has no minor part, so this ends in a reading error with its own text and not in
       // the version comparison.
       std::string path = t.WritePackage(f.folder, "one.fwu", "[TOC]\nMINAPPVER=1\nV01=130\n");
       return Expected{{"/p:" + path},
                       1,
                       DeviceLines(kSerial, kCurrent) + "Can't read minimal needed version from file\n'" +
                           path + "'!\n\nSelect different configuration file!\n"};
     }},
    // A count the package's entries do not back is refused before anything is read for it.
    {"NegativeFileCountIsRefused",
     [](ExitCodes& t) {
       t.PlugOne();
       auto f = t.WriteFiles();
       // Eight hex digits and the terminator need 9 of the 16 bytes.
       char crc[16];
       std::snprintf(crc, sizeof crc, "%08X", f.macroCrc);
       // The macro entry carries its true checksum, which leaves the count of -5 as the reason for
       // the refusal.
       std::string path = t.WritePackage(f.folder, "negative.fwu",
                                         "[TOC]\nMINAPPVER=1.2\nV01=130\n[130]\nVERSION=130.70\nBINFILES=-5\n"
                                         "MACFILES=1\nMAC_01_FNAME=setup.mac\nMAC_01_CRC32=" +
                                             std::string(crc) + "\n");
       return Expected{{"/p:" + path},
                       1,
                       DeviceLines(kSerial, kCurrent) + "ERROR: Can't open file\n'" + path +
                           "'!\n\nSelect different configuration file!\n"};
     }},
    {"FileCountBeyondTheEntriesIsRefused",
     [](ExitCodes& t) {
       t.PlugOne();
       auto f = t.WriteFiles();
       // The count is the largest 32-bit signed value while a single entry exists. The expected
       // text is the same as for a file that cannot be opened.
       std::string path = t.WritePackage(f.folder, "huge.fwu",
                                         "[TOC]\nMINAPPVER=1.2\nV01=130\n[130]\nVERSION=130.70\n"
                                         "BINFILES=2147483647\nBIN_01_FNAME=user.bin\n");
       return Expected{{"/p:" + path},
                       1,
                       DeviceLines(kSerial, kCurrent) + "ERROR: Can't open file\n'" + path +
                           "'!\n\nSelect different configuration file!\n"};
     }},
    {"CoreThatCannotStartIsReportedWithoutABox",
     [](ExitCodes& t) {
       t.StopMonitor();  // the manager cannot start without the monitor service
       auto f = t.WriteFiles();
       return Expected{
           {"/p:" + t.StandardPackage(f, 130, "130.70")}, 1, "Error calling ORVA::InitManager() !\n"};
     }},
    {"NoScannerAfterTheOpenedPackage",
     [](ExitCodes& t) {
       // Nothing is plugged, so the text has no device lines. Exit code 2 rather than 1 shows that
       // the package was accepted first.
       auto f = t.WriteFiles();
       return Expected{{"/p:" + t.StandardPackage(f, 130, "130.70")},
                       2,
                       "ERROR: No device found!\nConnect device and rerun program!"};
     }},
    {"TwoScanners",
     [](ExitCodes& t) {
       t.Plug("HALVIK_12", "FU0001");
       t.Plug("HALVIK_12", "FU0002");
       // EXPECT and not ASSERT, because ASSERT returns void and this lambda returns an Expected.
       EXPECT_TRUE(t.WaitForCount(2));
       auto f = t.WriteFiles();
       // The expected lines follow the manager's index order, not the order of plugging: if FU0001
       // has index 1, FU0002 is listed first.
       std::string first = t.IndexOf("FU0001") == 0 ? "FU0001" : "FU0002";
       std::string second = first == "FU0001" ? "FU0002" : "FU0001";
       return Expected{{"/p:" + t.StandardPackage(f, 130, "130.70")},
                       3,
                       DeviceLines(first, kCurrent) + DeviceLines(second, kCurrent) +
                           DeviceLines(first, kCurrent, "130.70") + DeviceLines(second, kCurrent, "130.70") +
                           "ERROR: More than one device found.\nRemove according devices and rerun program!"};
     }},
    {"PackageWithoutEntriesCountsAsNoneLoaded",
     [](ExitCodes& t) {
       t.PlugOne();
       auto f = t.WriteFiles();
       // The table of contents names no key, so the second device lines carry no new version and
       // the run ends before the start line.
       std::string path = t.WritePackage(f.folder, "empty.fwu", "[TOC]\nMINAPPVER=1.2\n");
       return Expected{{"/p:" + path},
                       4,
                       DeviceLines(kSerial, kCurrent) + DeviceLines(kSerial, kCurrent) +
                           "No configuration file loaded!\nCheck parameters and rerun program!"};
     }},
    {"ScannerKeyNotInThePackage",
     [](ExitCodes& t) {
       t.PlugOne();
       auto f = t.WriteFiles();
       // The package holds key 131 and the scanner needs 130. Unlike a package without entries,
       // this one counts as loaded, so the start line appears before the error.
       return Expected{{"/p:" + t.StandardPackage(f, 131, "131.70")},
                       4,
                       DeviceLines(kSerial, kCurrent) + DeviceLines(kSerial, kCurrent) + kStart +
                           "\nERROR: Firmware version is not supported!\n"};
     }},
    {"WrongCrcStopsBeforeAnythingIsWritten",
     [](ExitCodes& t) {
       t.PlugOne();
       t.files = t.WriteFiles();
       // The check stops at the first file, so setup.mac has no line in the expected text.
       return Expected{{"/p:" + t.StandardPackage(t.files, 130, "130.70", "HALVIK_USER", 1)},
                       4,
                       DeviceLines(kSerial, kCurrent) + DeviceLines(kSerial, kCurrent, "130.70") + kStart +
                           "\nChecking input files:\nCheck File 1/2: '" + t.files.folder + "/user.bin'... " +
                           kCheckFailed};
     },
     [](ExitCodes& t) {
       // rfind with position 0 gives 0 only when the command begins with that prefix, so no
       // recorded command may start with ":w" or "hwr".
       for (const auto& c : t.TakeCommands(kSerial)) {
         EXPECT_NE(0u, c.rfind(":w", 0)) << c;
         EXPECT_NE(0u, c.rfind("hwr", 0)) << c;
       }
     }},
    {"BlockTypeTheScannerDoesNotList",
     [](ExitCodes& t) {
       t.PlugOne();
       t.files = t.WriteFiles();
       // The text and exit code are the same as for a wrong checksum; only the block type in the
       // package differs.
       return Expected{{"/p:" + t.StandardPackage(t.files, 130, "130.70", "FX3_USER")},
                       4,
                       DeviceLines(kSerial, kCurrent) + DeviceLines(kSerial, kCurrent, "130.70") + kStart +
                           "\nChecking input files:\nCheck File 1/2: '" + t.files.folder + "/user.bin'... " +
                           kCheckFailed};
     }},
    {"ReadBackThatDiffers", [](ExitCodes& t) { return ProgrammingFails(t, "readback", -600); }},
    {"EraseThatNeverEnds", [](ExitCodes& t) { return ProgrammingFails(t, "erase-stuck", -600); }},
    // The device list has no scanner left when the device is created again.
    {"ScannerThatDoesNotComeBackAfterProgramming",
     [](ExitCodes& t) { return ProgrammingFails(t, "stays-away", ORVA::ERR_INVALID_PARAM_VALUE); }},
    {"CompleteUpdateFromStandby",
     [](ExitCodes& t) {
       t.PlugOne();
       t.SetPower(kSerial, 0);
       t.files = t.WriteFiles();
       // The result is dropped on purpose: commands recorded while plugging and changing the power
       // state must not mix with those verify looks at.
       t.TakeCommands(kSerial);
       return Expected{{"/p:" + t.StandardPackage(t.files, 130, "130.70")},
                       0,
                       DeviceLines(kSerial, kCurrent) + DeviceLines(kSerial, kCurrent, "130.70") + kStart +
                           t.Checked(t.files) + ExitCodes::Updating("130.70") + "Program File 1/2: '" +
                           t.files.folder + "/user.bin'... OK.\nProgram File 2/2: '" + t.files.folder +
                           "/setup.mac'... OK.\n\nFirmware Update went fine!\n"};
     },
     [](ExitCodes& t) {
       auto sent = t.TakeCommands(kSerial);
       EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), "ds 5"));
       // The scanner has to be listed again before its flash and power state are read.
       ASSERT_TRUE(t.WaitForCount(1));
       // The block at 0x80000 must equal user.bin byte for byte, over the whole length of the
       // file.
       EXPECT_EQ(t.files.user, t.Flash(kSerial, 0x80000, t.files.user.size()));
       // The scanner was at power 0 before the run and must be back there, although the update
       // needed it running.
       EXPECT_EQ(0, t.PowerOf(kSerial));
       // The scanner now runs the package's firmware, and says so.
       EXPECT_EQ("V130.70", t.FirmwareOf(kSerial));
       std::string out;
       // A separate program asks for the version too, so the answer does not rest on this
       // process's own manager.
       EXPECT_EQ(0, t.Run({orva_test::BinPath("orva-list-devices")}, &out));
       EXPECT_NE(std::string::npos, out.find("firmware:    V130.70\n")) << out;
     }},
    {"PowerStateThatCannotBeReadLeavesTheScannerOn",
     [](ExitCodes& t) {
       t.PlugOne();
       // Set after plugging, so that the scanner is already listed when its power state becomes
       // unreadable.
       t.Control({"fault", kSerial, "pow"});
       auto f = t.WriteFiles();
       // With a version but no file counts there is nothing to check or program. The run still
       // passes through each stage and ends with 0, which keeps the case to the power state alone.
       std::string path =
           t.WritePackage(f.folder, "none.fwu", "[TOC]\nMINAPPVER=1.2\nV01=130\n[130]\nVERSION=130.70\n");
       return Expected{{"/p:" + path},
                       0,
                       DeviceLines(kSerial, kCurrent) + DeviceLines(kSerial, kCurrent, "130.70") + kStart +
                           "\nChecking input files:\n\nChecking of input files went fine!\n" +
                           ExitCodes::Updating("130.70") + "\nFirmware Update went fine!\n"};
     },
     [](ExitCodes& t) {
       // The fault is cleared first, because PowerOf needs to read the very state it blocks.
       t.Control({"clear", kSerial});
       EXPECT_EQ(1, t.PowerOf(kSerial));
     }},
    {"HalvikRevisionIsPartOfTheKey",
     [](ExitCodes& t) {
       t.Plug("HALVIK_12", kSerial);
       t.Control({"revision", kSerial, "2"});
       EXPECT_TRUE(t.WaitForCount(1));
       auto f = t.WriteFiles();
       // With revision 2 the scanner matches key 132, where the other cases match 130. The section
       // for 130 says "wrong", so choosing it would show up in the expected text. The current
       // version is also printed without the "(rev. 0)" part.
       std::string path = t.WritePackage(
           f.folder, "rev.fwu",
           "[TOC]\nMINAPPVER=1.2\nV01=130\nV02=132\n[130]\nVERSION=wrong\n[132]\nVERSION=130.80\n");
       return Expected{{"/p:" + path},
                       0,
                       DeviceLines(kSerial, "130.62") + DeviceLines(kSerial, "130.62", "130.80") + kStart +
                           "\nChecking input files:\n\nChecking of input files went fine!\n" +
                           ExitCodes::Updating("130.80") + "\nFirmware Update went fine!\n"};
     }},
};

TEST_P(ExitCodes, RunEndsWithItsCodeAndTexts) {
  const Case& c = GetParam();
  Expected expected = c.arrange(*this);
  // Without this the updater would run against a setup that arrange did not complete, and its
  // failures would hide the real cause.
  if (HasFatalFailure()) return;
  std::string err;
  EXPECT_EQ(expected.code, RunUpdater(expected.arguments, &err));
  EXPECT_EQ(expected.err, err);
  // Calling an empty std::function throws, so cases without a verify step are skipped here.
  if (c.verify) c.verify(*this);
}

INSTANTIATE_TEST_SUITE_P(Updater, ExitCodes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // The case name becomes part of the test name, so it must be unique in
                           // the table and use only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

}  // namespace
