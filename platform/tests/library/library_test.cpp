// Run-time library loading: name mapping, missing files and names, module paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "orva_test/env.h"
#include "platform/library.h"
#include "platform/module_path.h"

using platform::Library;

namespace {

const char kModule[] = "liborva_platform_test_module.so";

// Pins the order in which files are tried. A .dll ending in either case becomes .so, first under
// the plain name and then with "lib" in front, in each listed folder and finally without a folder.
// The slash ending "/opt/b/" is not doubled.
TEST(Library, FileCandidates) {
  setenv("ORVA_LIBRARY_PATH", "/opt/a:/opt/b/", 1);
  using V = std::vector<std::string>;
  EXPECT_EQ(platform::LibraryFileCandidates("PowrProf.dll"),
            (V{"/opt/a/PowrProf.so", "/opt/a/libPowrProf.so", "/opt/b/PowrProf.so", "/opt/b/libPowrProf.so",
               "PowrProf.so", "libPowrProf.so"}));
  EXPECT_EQ(platform::LibraryFileCandidates("X.DLL"),
            (V{"/opt/a/X.so", "/opt/a/libX.so", "/opt/b/X.so", "/opt/b/libX.so", "X.so", "libX.so"}));
  // The name already has its .so form, so it is kept as it is and gets no "lib" variant.
  EXPECT_EQ(platform::LibraryFileCandidates("libz.so.1"),
            (V{"/opt/a/libz.so.1", "/opt/b/libz.so.1", "libz.so.1"}));
  // A full path is the sole candidate, and even its .dll ending stays.
  EXPECT_EQ(platform::LibraryFileCandidates("/abs/path/m.dll"), (V{"/abs/path/m.dll"}));
  // Nothing is left once the ending is removed, so there is no file to try.
  EXPECT_EQ(platform::LibraryFileCandidates(".dll"), V{});
  EXPECT_EQ(platform::LibraryFileCandidates(""), V{});
  unsetenv("ORVA_LIBRARY_PATH");
}

TEST(Library, MissingFileDoesNotLoad) {
  std::string error;
  Library lib = Library::Load(orva_test::TestDir() + "/absent.so", &error);
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_FALSE(error.empty());
  // A library that failed to load can still be asked: lookups give null and Unload gives false.
  EXPECT_EQ(lib.GetProcAddress("OrvaTestAnswer"), nullptr);
  EXPECT_FALSE(lib.Unload());
  EXPECT_FALSE(Library::Load("NoSuchLibrary.dll").IsLoaded());
}

TEST(Library, BindsEntryPointsAndReportsMissingOnes) {
  Library lib = Library::Load(orva_test::LibPath(kModule));
  ASSERT_TRUE(lib.IsLoaded());
  auto answer = reinterpret_cast<int (*)()>(lib.GetProcAddress("OrvaTestAnswer"));
  auto add = reinterpret_cast<int (*)(int, int)>(lib.GetProcAddress("OrvaTestAdd"));
  ASSERT_NE(answer, nullptr);
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(add(2, 3), 5);
  EXPECT_EQ(lib.GetProcAddress("CallNtPowerInformation"), nullptr);
  EXPECT_EQ(lib.GetProcAddress(nullptr), nullptr);
  // The module is found under its .dll name although the loaded file has the "lib" prefix and the
  // .so ending.
  EXPECT_EQ(platform::GetLoadedModulePath("orva_platform_test_module.dll"), orva_test::LibPath(kModule));
  EXPECT_TRUE(lib.Unload());
  EXPECT_FALSE(lib.IsLoaded());
  // The path is empty again only if Unload dropped the last hold on the module; a second open
  // handle would keep it loaded.
  EXPECT_EQ(platform::GetLoadedModulePath("orva_platform_test_module.dll"), "");
}

TEST(Library, BareDllNameIsFoundInTheLibraryPath) {
  std::string dir = orva_test::LibPath("");
  // The module's own folder becomes the search path, so the bare name passes through the mapping
  // tested above.
  setenv("ORVA_LIBRARY_PATH", dir.c_str(), 1);
  Library lib = Library::Load("orva_platform_test_module.dll");
  EXPECT_TRUE(lib.IsLoaded());
  EXPECT_NE(lib.GetProcAddress("OrvaTestAnswer"), nullptr);
  unsetenv("ORVA_LIBRARY_PATH");
}

}  // namespace
