/*
 * Checks the store under the runtime folder that holds device nodes and driver packages. Device
 * nodes are written as text and parsed back, so the tests cover awkward names and values as well
 * as malformed input. Interface paths are turned into the instance identifiers that nodes are
 * stored under, and package names must be plain file names.
 */
#include "platform/setup_store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/runtime_dir.h"

namespace platform::setup {

TEST(SetupStore, InstanceIdentifiersOfInterfacePaths) {
  struct Case {
    const char* path;
    const char* id;  // null: refused
  };
  // The prefix and the final {class} part are cut and each '#' becomes a backslash. The first two
  // parts are upper-cased while the rest keeps its case, so "ab#c" gives "ab\c". A missing prefix
  // or class part, or an empty part, is refused.
  const Case cases[] = {
      {"\\\\?\\usb#vid_7a2e&pid_0103#SN01#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
       "USB\\VID_7A2E&PID_0103\\SN01"},
      {"\\\\?\\USB#Vid_7a2e&Pid_0105#ab#c#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
       "USB\\VID_7A2E&PID_0105\\ab\\c"},
      {"\\\\?\\usb#vid_7a2e&pid_0103##{a5dcbf10-6530-11d2-901f-00c04fb951ed}", nullptr},
      {"\\\\?\\usb#vid_7a2e&pid_0103#SN01", nullptr},
      {"usb#vid_7a2e&pid_0103#SN01#{x}", nullptr},
      {"\\\\?\\#vid#SN#{x}", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    auto id = InstanceIdFromInterfacePath(c.path);
    // A null id would crash std::string, so it is tested before the conversion.
    if (c.id)
      EXPECT_EQ(id, std::string(c.id)) << c.path;
    else
      EXPECT_EQ(id, std::nullopt) << c.path;
  }
}

TEST(SetupStore, NodesRoundTripEveryTypeAndAwkwardText) {
  DeviceNode node;
  node.properties["HardwareID"] =
      RegistryValue::MultiText({"USB\\VID_7A2E&PID_0103&REV_0100", "USB\\VID_7A2E"});
  // The node file is read by lines and split at '=', so a line break, '=' and '%' inside names and
  // values must be escaped to survive.
  node.properties["Mfg"] = RegistryValue::Text("Orva 100% = \"ok\"\nline two");
  node.driverKey["Odd=Name%"] = RegistryValue::Text("");
  node.driverKey["Flags"] = RegistryValue::Dword(0x80000001u);
  // The explicit length keeps the leading NUL, at which a plain literal would end.
  node.driverKey["Blob"] = {kRegBinary, std::string("\0\xff\x10", 3)};
  node.driverKey["Path"] = {kRegExpandSz, "%SystemRoot%\\x"};
  // The identifier contains "/../", which must work as a key and not as a path.
  ASSERT_TRUE(StoreDeviceNode("USB\\VID_7A2E&PID_0103\\SN/../x", node));
  auto back = LoadDeviceNode("USB\\VID_7A2E&PID_0103\\SN/../x");
  ASSERT_TRUE(back);
  // With equal sizes, finding each entry of a in b is enough; nothing extra can be left in b.
  auto same = [](const RegistryKey& a, const RegistryKey& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [name, v] : a) {
      auto it = b.find(name);
      if (it == b.end() || it->second.type != v.type || it->second.data != v.data) return false;
    }
    return true;
  };
  EXPECT_TRUE(same(back->properties, node.properties));
  EXPECT_TRUE(same(back->driverKey, node.driverKey));
  EXPECT_EQ(back->properties.count("mfg"), 1u);  // names compare without case
  EXPECT_FALSE(LoadDeviceNode("USB\\VID_7A2E&PID_0103\\OTHER"));
}

TEST(SetupStore, MalformedNodeFilesAreRefused) {
  const char* cases[] = {
      "Mfg=sz:x\n",                        // outside a section
      "[Properties]\nMfg\n",               // no '='
      "[Properties]\nMfg=sz\n",            // no type separator
      "[Properties]\nMfg=text:x\n",        // unknown type
      "[Properties]\nFlags=dword:0102\n",  // a dword is four bytes
      "[Driver]\nBlob=binary:abc\n",       // odd hex
      "[Driver]\nName=sz:%4\n",            // cut escape
      "[Driver]\nName=sz:%zz\n",
  };
  for (const char* text : cases) {
    std::string error;
    EXPECT_FALSE(ParseDeviceNode(text, &error)) << text;
    // Only the presence of a line number is checked, not the whole message.
    EXPECT_NE(error.find("line "), std::string::npos) << text;
  }
}

TEST(SetupStore, PackagesStayInsideTheDriverStore) {
  EXPECT_TRUE(InstallDriverPackage("a.inf", "[Version]\n"));
  auto path = InfPath("a.inf");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, platform::RuntimeDir() + "/setup/inf/a.inf");
  std::ifstream in(*path);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "[Version]");
  // Both calls must refuse the same names; a backslash counts as a separator just as a slash does.
  for (const char* bad : {"", ".", "..", "../x.inf", "sub/x.inf", "sub\\x.inf"}) {
    EXPECT_FALSE(InfPath(bad)) << bad;
    EXPECT_FALSE(InstallDriverPackage(bad, "x")) << bad;
  }
}

}  // namespace platform::setup
