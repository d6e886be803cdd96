// The web engine writes no file a template can make it write: a page that opens databases by
// many names and tries the local storage leaves nothing in the working folder, the home folder
// or the user's data and cache folders.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtWebKit/QWebSettings>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "layout_server/LayoutRenderer.h"
#include "orva_test/env.h"
#include "page_fixture.h"

namespace page_test {

namespace {

// Opens 200 databases of long names; each would be a row of the engine's database tracker.
const char kOpener[] =
    R"(<html><body style="margin:0"><div id="out" style="width:800px;height:480px"></div><script>
var opened = 0, failed = 0, filler = new Array(2000).join('n');
for (var i = 0; i < 200; ++i) {
  try { openDatabase('db' + i + filler, '1', 'd', 1024 * 1024); ++opened; } catch (e) { ++failed; }
}
try { localStorage.setItem('kept', filler); } catch (e) {}
document.getElementById('out').id = 'done';
</script></body></html>)";

// The media framework's list of its plugins, the same for every page, is the one file allowed.
std::vector<std::string> filesUnder(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (!entry.is_directory() && entry.path().parent_path().filename() != "gstreamer-1.0")
      found.push_back(entry.path().string());
  return found;
}

// Sets an environment variable while it lives.
class Variable {
 public:
  Variable(const char* name, const std::string& value) : name_(name) {
    if (const char* was = std::getenv(name)) had_ = true, was_ = was;
    ::setenv(name, value.c_str(), 1);
  }
  ~Variable() {
    if (had_)
      ::setenv(name_, was_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string was_;
};

TEST(EngineFiles, ATemplateMakesTheServerWriteNothing) {
  useOffscreenPlatform();
  const std::string work = orva_test::SubDir("work"), home = orva_test::SubDir("home");
  const std::string url = fileUrl(writeFile("opener.html", kOpener));
  const Variable homeVariable("HOME", home);
  const Variable data("XDG_DATA_HOME", home + "/data");
  const Variable cache("XDG_CACHE_HOME", home + "/cache");
  char* was = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(work.c_str()), 0);
  {
    LayoutRenderer renderer;
    // The engine's own writes, where it makes them, take long.
    renderer.page().setLoadTimeout(CHtml2Bitmap::kMaxLoadTimeout);
    EXPECT_TRUE(renderer.page().load(QString::fromStdString(url), 800, 480))
        << renderer.page().errorString().toStdString();
    renderer.page().setWidth(800);
    renderer.page().setHeight(480);
    QString id;
    EXPECT_TRUE(renderer.page().hitTest("", QPoint(5, 5), id));
    EXPECT_EQ(id.toStdString(), "done");
    EXPECT_TRUE(renderer.clear());
  }
  ASSERT_EQ(::chdir(was), 0);
  std::free(was);
  EXPECT_EQ(filesUnder(work), std::vector<std::string>());
  EXPECT_EQ(filesUnder(home), std::vector<std::string>());
}

}  // namespace

}  // namespace page_test
