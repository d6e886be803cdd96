// Run-time library loading: bind a test library, -902 for a missing file, -903 for a missing name.
#include <gtest/gtest.h>

#include <string>

#include "foundation/DynLoadDLL.h"
#include "orva_test/env.h"

namespace {

const std::string kModule = "liborva_dynload_test_module.so";

// A binding as the core writes them: entry points absent until resolved, wrappers that check.
class TestBinding : public DynLoadDLL {
 public:
  explicit TestBinding(const std::string& file, bool needMissing = false)
      : DynLoadDLL(file.c_str()), needMissing_(needMissing) {}
  // Unloads here, not in the base destructor: by then the virtual call could no longer reach this
  // class's ClearEntryPoints.
  ~TestBinding() override { Unload(); }

  int Version() { return version_ ? version_() : -1; }
  int Twice(int v) { return twice_ ? twice_(v) : -1; }
  // Shows whether a pointer was left behind after an unload or a failed load.
  bool AnySet() const { return version_ || twice_ || missing_; }
  int resolves = 0;
  int clears = 0;

 protected:
  // Load calls this once the library is open and passes the result on; a missing file never gets
  // this far. All names are looked up before the check, so a failure can leave some pointers set
  // until ClearEntryPoints runs.
  int32_t ResolveEntryPoints() override {
    ++resolves;
    version_ = reinterpret_cast<int (*)()>(GetProcAddress("DynTestVersion"));
    twice_ = reinterpret_cast<int (*)(int)>(GetProcAddress("DynTestTwice"));
    // The test module does not export this name. It is never called, so it stays an untyped
    // pointer.
    if (needMissing_) missing_ = GetProcAddress("PowerGetActiveScheme");
    if (!version_ || !twice_ || (needMissing_ && !missing_)) return kEntryPointMissing;
    return kLoaded;
  }
  // Without this, the wrappers would still see non-null pointers and call into a library that is
  // gone.
  int32_t ClearEntryPoints() override {
    ++clears;
    version_ = nullptr;
    twice_ = nullptr;
    missing_ = nullptr;
    return 0;
  }

 private:
  bool needMissing_;
  int (*version_)() = nullptr;
  int (*twice_)(int) = nullptr;
  void* missing_ = nullptr;
};

TEST(DynLoadDLL, BindsTheLibrary) {
  TestBinding b(orva_test::LibPath(kModule));
  EXPECT_EQ(b.Version(), -1);  // not loaded: the wrapper does not call
  ASSERT_EQ(b.Load(), 0);
  EXPECT_TRUE(b.IsLoaded());
  EXPECT_EQ(b.Version(), 6);
  EXPECT_EQ(b.Twice(21), 42);
  EXPECT_EQ(b.Unload(), 0);
  EXPECT_FALSE(b.IsLoaded());
  EXPECT_FALSE(b.AnySet());
  EXPECT_EQ(b.Version(), -1);
}

TEST(DynLoadDLL, MissingFileGives902) {
  TestBinding b(orva_test::TestDir() + "/PowrProf.dll");
  EXPECT_EQ(b.Load(), -902);
  EXPECT_FALSE(b.IsLoaded());
  EXPECT_EQ(b.resolves, 0);
  EXPECT_FALSE(b.AnySet());
  // A bare name, with no directory to look in, has to fail in the same way.
  TestBinding bare("NoSuchLibrary.dll");
  EXPECT_EQ(bare.Load(), -902);
}

TEST(DynLoadDLL, MissingNameGives903AndUnloads) {
  TestBinding b(orva_test::LibPath(kModule), true);
  EXPECT_EQ(b.Load(), -903);
  EXPECT_FALSE(b.IsLoaded());
  // Two of the three names were found, so this also proves that the found ones were cleared.
  EXPECT_FALSE(b.AnySet());
  EXPECT_EQ(b.clears, 1);
  EXPECT_EQ(b.Load(), -903);  // back in the unloaded state: may be tried again
  EXPECT_EQ(b.resolves, 2);
}

TEST(DynLoadDLL, SecondLoadResolvesAgainWithoutLoading) {
  TestBinding b(orva_test::LibPath(kModule));
  ASSERT_EQ(b.Load(), 0);
  ASSERT_EQ(b.Load(), 0);
  EXPECT_EQ(b.resolves, 2);
  EXPECT_EQ(b.clears, 0);
  EXPECT_EQ(b.Twice(4), 8);
}

TEST(DynLoadDLL, UnloadOfNeverLoadedDoesNothing) {
  TestBinding b(orva_test::LibPath(kModule));
  EXPECT_EQ(b.Unload(), 0);
  EXPECT_EQ(b.clears, 0);
}

TEST(DynLoadDLL, DllNameIsFoundInTheLibraryPath) {
  // Must be set before Load, which looks for the library there; the .dll name is expected to lead
  // to the file in kModule.
  setenv("ORVA_LIBRARY_PATH", orva_test::LibPath("").c_str(), 1);
  TestBinding b("orva_dynload_test_module.dll");
  EXPECT_EQ(b.Load(), 0);
  EXPECT_EQ(b.Version(), 6);
  // The variable belongs to the whole process and would affect later tests.
  unsetenv("ORVA_LIBRARY_PATH");
}

}  // namespace
