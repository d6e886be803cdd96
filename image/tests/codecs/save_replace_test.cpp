// Saves: a refused or failed save leaves an existing file as it was, a good one replaces it whole.
#include <dirent.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/image_test_util.h"
#include "image/Img24Bit.h"
#include "image/Img8Bit.h"
#include "image/ImgCodec_PNG.h"
#include "orva_test/env.h"

using image_test::MakePattern;
using image_test::ReadFileBytes;
using image_test::WriteFileBytes;

namespace {

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') out.push_back(e->d_name);
  closedir(d);
  return out;
}

TEST(Save, FailedSavesLeaveTheOldFileAndNoTemporary) {
  struct Case {
    const char* name;
    const char* file;
    std::function<int16_t(const std::string&)> save;
  };
  const std::vector<Case> cases = {
      {"24-bit to a TIFF name", "old.tif",
       [](const std::string& p) {
         Img24Bit img;
         img.Alloc(4, 4, false);
         return img.Save(p.c_str());
       }},
      {"empty image as PNG", "old.png", [](const std::string& p) { return Img8Bit().Save(p.c_str()); }},
      {"empty image as BMP", "old.bmp", [](const std::string& p) { return Img8Bit().Save(p.c_str()); }},
      {"empty image through the codec", "old.png",
       [](const std::string& p) {
         ImgCodec_PNG codec;
         Img8Bit empty;
         return codec.SaveFile(p.c_str(), empty);
       }},
  };
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  for (const Case& c : cases) {
    const std::string dir = orva_test::SubDir(std::string("save_") + std::to_string(&c - cases.data()));
    const std::string path = dir + "/" + c.file;
    WriteFileBytes(path, old);
    EXPECT_NE(0, c.save(path)) << c.name;
    EXPECT_EQ(old, ReadFileBytes(path)) << c.name;
    EXPECT_EQ(std::vector<std::string>{c.file}, Names(dir)) << c.name;
  }
}

TEST(Save, AGoodSaveReplacesTheOldFileWhole) {
  const std::string dir = orva_test::SubDir("save_good");
  const std::string path = dir + "/picture.png";
  WriteFileBytes(path, std::vector<uint8_t>(100000, 'x'));
  Img8Bit img;
  MakePattern(img, 16, 8, false, 3);
  ASSERT_EQ(0, img.Save(path.c_str()));
  EXPECT_EQ(std::vector<std::string>{"picture.png"}, Names(dir));
  Img8Bit back;
  ASSERT_EQ(0, back.Load(path.c_str(), false));
  EXPECT_EQ(16, back.GetWidth());
  EXPECT_EQ(img.GetLine(5)[7], back.GetLine(5)[7]);
}

}  // namespace
