// The page driver in-process under the offscreen platform: load states and their texts, the
// scaling between the 800 by 480 load and the requested size, the hit test's identifier climb,
// the non-interactive page, and what a page may read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>

#include "../src/TemplateAccessManager.h"
#include "page_fixture.h"

namespace page_test {

namespace {

// A new renderer for each test, so the load state starts at NoUrl and nothing a previous test
// loaded is left. Tests go past the renderer to the page driver it owns, which takes the target
// size, loads, renders and hit tests.
class Page : public ::testing::Test {
 protected:
  // Comes before the first renderer is made: a renderer can create the application object, and Qt
  // picks its platform plugin while that is constructed.
  static void SetUpTestSuite() { useOffscreenPlatform(); }
  // A loaded machine can take longer than the default for a sanitized first load.
  void SetUp() override {
    renderer_ = std::make_unique<LayoutRenderer>();
    page().setLoadTimeout(20000);
  }
  void TearDown() override { renderer_.reset(); }
  CHtml2Bitmap& page() { return renderer_->page(); }
  // Returns once the load has ended, well or not, so a test can render or hit test right after it.
  // The default size is the one the templates are laid out for.
  bool load(const std::string& url, int w = 800, int h = 480) {
    return page().load(QString::fromStdString(url), w, h);
  }
  // The text of the latest outcome; a load that succeeds leaves it empty.
  std::string error() { return page().errorString().toStdString(); }

  // page() refers into this object, so it may be used only between SetUp and TearDown.
  std::unique_ptr<LayoutRenderer> renderer_;
};

// The steps share one page and build on each other: no URL yet, loaded, aborted, then refused
// before loading.
TEST_F(Page, LoadStatesAndTexts) {
  Img24Bit image;
  ASSERT_EQ(image.Alloc(8, 8, false), 0);
  EXPECT_EQ(page().state(), CHtml2Bitmap::LoadState_NoUrl);
  // The size matches the image, so the missing page is the only thing that can make the render
  // fail.
  page().setWidth(8);
  page().setHeight(8);
  EXPECT_FALSE(page().render(image, ""));
  EXPECT_EQ(error(), "The page is not available. (no URL set)");

  const std::string quarters = fileUrl(writeFile("q.html", kQuarters));
  EXPECT_TRUE(load(quarters));
  EXPECT_EQ(page().state(), CHtml2Bitmap::LoadState_Loaded);
  EXPECT_EQ(error(), "");

  // A well-formed address of a file that does not exist gets as far as loading, hence Abort; the
  // malformed one below is turned down earlier and leaves NoUrl.
  const std::string missing = fileUrl(orva_test::TestDir() + "/none.html");
  EXPECT_FALSE(load(missing));
  EXPECT_EQ(page().state(), CHtml2Bitmap::LoadState_Abort);
  EXPECT_EQ(error(), "Failed to load requested URL \"" + missing + "\".");

  EXPECT_FALSE(load("http://[::1"));
  EXPECT_EQ(page().state(), CHtml2Bitmap::LoadState_NoUrl);
  // Only the start and the middle of the text are compared; what follows the line break is left
  // open.
  EXPECT_EQ(error().rfind("Given URL \"", 0), 0u) << error();
  EXPECT_NE(error().find("\"is not valid:\n"), std::string::npos) << error();

  // One value per row is out of range, so the text can only come from that one. The limits
  // themselves are valid: 4097 by 480 is refused, while the last load of this test takes 4096 by
  // 3072.
  const struct {
    int w, h;
    const char* text;
  } sizes[] = {{0, 480, "Solution in x-direction is too low."},
               {4097, 480, "Solution in x-direction is too high."},
               {800, 0, "Solution in y-direction is too low."},
               {800, 3073, "Solution in y-direction is too high"}};
  for (const auto& s : sizes) {
    EXPECT_FALSE(load(quarters, s.w, s.h));
    EXPECT_EQ(error(), s.text);
    EXPECT_EQ(page().state(), CHtml2Bitmap::LoadState_NoUrl);
  }
  EXPECT_TRUE(load(quarters, 4096, 3072));
}

TEST_F(Page, SlowLoadTimesOutAndLaterRendersFail) {
  SilentServer slow;
  // Replaces the 20 seconds of SetUp, so the test waits only a fifth of a second for a server that
  // does not answer.
  page().setLoadTimeout(200);
  EXPECT_FALSE(load(slow.url()));
  // The text speaks of the user, but here the time limit ended the load.
  EXPECT_EQ(error(), "Could not load the website \"" + slow.url() + "\" , canceled by user.");
  Img24Bit image;
  ASSERT_EQ(image.Alloc(4, 4, false), 0);
  // A colour other than black, so the black pixel checked below must have been written by the
  // failing render.
  image.Fill(1, 2, 3);
  page().setWidth(4);
  page().setHeight(4);
  EXPECT_FALSE(page().render(image, ""));
  EXPECT_EQ(error(), "The page is not available. (loading aborted)");
  EXPECT_EQ(pixel(image, 3, 3), (Pixel{0, 0, 0}));  // a failed render leaves black
  QString id;
  EXPECT_FALSE(page().hitTest("", QPoint(0, 0), id));
  EXPECT_EQ(error(), "The page is not available. (loading aborted)");
}

TEST_F(Page, LoadTimeoutDefaultAndCap) {
  // Zero and negative values select the default of 2000 ms, and values above 60000 are cut to it.
  // In between the value is taken as given, down to 1 ms.
  const struct {
    int given, used;
  } cases[] = {{0, 2000},      {-1, 2000},     {-100000, 2000},    {1, 1},
               {60000, 60000}, {60001, 60000}, {2147483647, 60000}};
  for (const auto& c : cases) {
    page().setLoadTimeout(c.given);
    EXPECT_EQ(page().loadTimeout(), c.used) << c.given;
  }
}

// Target size -> page image size (the rest is black band) and a touch -> the element tested.
TEST_F(Page, ScalingTable) {
  ASSERT_TRUE(load(fileUrl(writeFile("q.html", kQuarters))));
  // The scale is the smaller of w / 800 and h / 480, so the page keeps its proportions. For 480 by
  // 272 that is 272 / 480, giving a width of 453 and a band of 27 columns; for 400 by 400 it is
  // one half, giving 240 rows and a band of 160. Touches go the other way: at 1000 by 600, 530 /
  // 1.25 is 424, the first column of br, and 529 / 1.25 is 423.2, still tl.
  const struct {
    int w, h;
    int imageW, imageH;
    int touchX, touchY;
    const char* id;
  } cases[] = {
      {800, 480, 800, 480, 424, 240, "br"},   {800, 480, 800, 480, 423, 239, "tl"},
      {480, 272, 453, 272, 240, 136, "br"},   {480, 272, 453, 272, 239, 135, "tl"},
      {1000, 600, 1000, 600, 530, 300, "br"}, {1000, 600, 1000, 600, 529, 299, "tl"},
      {400, 400, 400, 240, 212, 120, "br"},   {400, 400, 400, 240, 211, 119, "tl"},
  };
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.w) + "x" + std::to_string(c.h);
    Img24Bit image;
    ASSERT_EQ(image.Alloc(c.w, c.h, false), 0);
    page().setWidth(c.w);
    page().setHeight(c.h);
    // Start at zero, so the 800 and 480 must come from the render. They are the size of the page's
    // layout and stay the same whatever the target size.
    int contentW = 0, contentH = 0;
    ASSERT_TRUE(page().render(image, "", contentW, contentH)) << name << ": " << error();
    EXPECT_EQ(contentW, 800) << name;
    EXPECT_EQ(contentH, 480) << name;
    // The last column of the page image: a page scaled one column too narrow would show the black
    // band here.
    EXPECT_EQ(pixel(image, c.imageW - 1, c.imageH / 4), (Pixel{0, 255, 0})) << name;  // top right quarter
    EXPECT_EQ(pixel(image, 1, 1), (Pixel{0, 0, 255})) << name;                        // red, as B G R
    // Runs only where the height sets the scale, as for columns 453 to 479 of the 480 by 272
    // image.
    for (int x = c.imageW; x < c.w; ++x)
      EXPECT_EQ(pixel(image, x, c.h / 4), (Pixel{0, 0, 0})) << name << " x " << x;
    // Runs only where the width sets the scale, as for rows 240 to 399 of the 400 by 400 image.
    for (int y = c.imageH; y < c.h; ++y)
      EXPECT_EQ(pixel(image, c.w / 2, y), (Pixel{0, 0, 0})) << name << " y " << y;
    QString id;
    ASSERT_TRUE(page().hitTest("", QPoint(c.touchX, c.touchY), id)) << name << ": " << error();
    EXPECT_EQ(id.toStdString(), c.id) << name << " at " << c.touchX << "," << c.touchY;
  }
}

TEST_F(Page, IdentifierClimbsTheAncestorChain) {
  ASSERT_TRUE(load(fileUrl(writeFile("q.html", kQuarters))));
  page().setWidth(800);
  page().setHeight(480);
  // Points inside br are written as offsets from its corner at (424, 240), so the first is (539,
  // 355). The last one meets no identifier on the way up: the hit test still succeeds, and the
  // empty identifier is its answer, not an error.
  const struct {
    int x, y;
    const char* id;
  } cases[] = {{424 + 115, 240 + 115, "panel"},
               {424 + 150, 240 + 150, "panel"},
               {424 + 5, 240 + 5, "br"},
               {10, 450, ""}};
  for (const auto& c : cases) {
    QString id;
    ASSERT_TRUE(page().hitTest("", QPoint(c.x, c.y), id)) << error();
    EXPECT_EQ(id.toStdString(), c.id) << c.x << "," << c.y;
  }
}

TEST_F(Page, ArgumentsReachTheTemplateScript) {
  ASSERT_TRUE(load(fileUrl(writeFile("q.html", kQuarters))));
  Img24Bit image;
  ASSERT_EQ(image.Alloc(800, 480, false), 0);
  page().setWidth(800);
  page().setHeight(480);
  // The single quotes are not valid JSON: the text reaches the page as a script object, so values
  // may be any script literal. The colour turns the red quarter to cyan, which is 255, 255, 0 in
  // the image's blue, green, red order.
  ASSERT_TRUE(page().render(image, "{\"color\":'#00ffff',\"n\":2}"));
  EXPECT_EQ(pixel(image, 1, 1), (Pixel{255, 255, 0}));
}

// Script dialogs are answered at once and logged; new windows are not opened. Another page that
// never loaded anything stands beside it, as the server's spare one does.
TEST_F(Page, NonInteractiveAnswers) {
  const LayoutRenderer spare;
  // Static because a Qt message handler is a plain function pointer: the lambda cannot capture,
  // but it can reach a static. It outlives the test, so it is cleared first in case the test is
  // repeated.
  static std::vector<std::string> logged;
  logged.clear();
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
    logged.push_back(text.toStdString());
  });
  // The dialogs open in setArguments, not while the page loads. Their answers go into the
  // element's identifier, the one thing a hit test hands back.
  const char dialogs[] = R"(<html><body style="margin:0"><div id="out" style="width:800px;height:480px"></div>
<script>function setArguments(a) {
 alert('hello'); var c = confirm('sure?'); var p = prompt('name', 'def'); var w = window.open('about:blank') ? 'opened' : 'none';
 console.log('still running');
 document.getElementById('out').id = 'c' + c + '-p' + p + '-w' + w; }</script></body></html>)";
  ASSERT_TRUE(load(fileUrl(writeFile("dialogs.html", dialogs))));
  page().setWidth(800);
  page().setHeight(480);
  QString id;
  // The script runs within this call and before the element is looked up, so the identifier
  // already holds the answers.
  ASSERT_TRUE(page().hitTest("{}", QPoint(5, 5), id)) << error();
  qInstallMessageHandler(nullptr);
  // The confirm is declined, the prompt gives null and not its default "def", and window.open
  // returns no window.
  EXPECT_EQ(id.toStdString(), "cfalse-pnull-wnone");
  // Searches for a part of a line, so whatever the log puts around the text does not matter.
  auto has = [](const std::string& text) {
    for (const auto& l : logged)
      if (l.find(text) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("JavaScript alert():hello"));
  EXPECT_TRUE(has("JavaScript confirm(\"sure?\"):canceled"));
  EXPECT_TRUE(has("JavaScript prompt(\"name\", \"def\"):canceled"));
  // Shows that the script went on after the dialogs and was not stopped by them.
  EXPECT_TRUE(has("still running"));
}

// A local template reads the files of its own folder and below it (its pictures) but nothing
// outside it and nothing remote; the outcome is written into an element's identifier, which the
// hit test reads back, and into the rendered pixels.
TEST_F(Page, LocalTemplateReadsOnlyItsOwnFolder) {
  const std::string secret = writeFile("secret.txt", "SECRET");
  writeFile("other.html", "<html><body id='other-page'>x</body></html>");
  writePicture("outside.png", 0, 255, 0);
  // The template and its own picture go below pages/site; the secret, the other page and the green
  // picture lie one level up, outside the template's folder.
  orva_test::SubDir("pages/site/img");
  writePicture("site/img/logo.png", 255, 0, 0);
  // The requests are synchronous, so their outcome is in the identifier before setArguments
  // returns and the hit test reads it.
  const std::string probe =
      R"(<html><body style="margin:0;background:#000"><div id="out" style="width:800px;height:100px"></div>
<img src="img/logo.png" style="position:absolute;left:0;top:200px;width:100px;height:100px">
<img src="../outside.png" style="position:absolute;left:200px;top:200px;width:100px;height:100px">
<script>
function tryRead(url) { try { var x = new XMLHttpRequest(); x.open('GET', url, false); x.send();
  return x.responseText.length > 0 ? 'read' : 'empty'; } catch (e) { return 'refused'; } }
function setArguments(a) {
  document.getElementById('out').id = 'file-' + tryRead(')" +
      fileUrl(secret) + R"(') +
    '-own-' + tryRead(location.href);
}</script></body></html>)";
  const std::string url = fileUrl(writeFile("site/probe.html", probe));
  ASSERT_TRUE(load(url));
  page().setWidth(800);
  page().setHeight(480);
  QString id;
  ASSERT_TRUE(page().hitTest("{}", QPoint(5, 5), id)) << error();
  // The prefix proves that the script ran; without it, a missing "file-read" would prove nothing.
  // Whether the read is refused or comes back empty is left open.
  EXPECT_EQ(id.toStdString().rfind("file-", 0), 0u) << id.toStdString();
  EXPECT_EQ(id.toStdString().find("file-read"), std::string::npos) << id.toStdString();
  Img24Bit image;
  ASSERT_EQ(image.Alloc(800, 480, false), 0);
  ASSERT_TRUE(page().render(image, "")) << error();
  // The middle of the first picture, which covers 0 to 99 across and 200 to 299 down; the next
  // check takes the middle of the second. What is drawn in place of the refused picture is left
  // open, only green is ruled out.
  EXPECT_EQ(pixel(image, 50, 250), (Pixel{0, 0, 255}));        // the picture beside it
  EXPECT_FALSE(pixel(image, 250, 250) == (Pixel{0, 255, 0}));  // not the one outside its folder

  // A page that navigates itself to a local file outside its folder does not get it.
  const std::string jump = "<html><body><script>location.href = '" + fileUrl(orva_test::SubDir("pages")) +
                           "/other.html';</script></body></html>";
  // The result is not checked, nor that of the hit test: the load may fail or succeed, as long as
  // the other page's body is not what answers.
  load(fileUrl(writeFile("site/jump.html", jump)));
  QString after;
  page().hitTest("", QPoint(5, 5), after);
  EXPECT_NE(after.toStdString(), "other-page");
}

// A server that serves local templates only from a folder: a template outside it, or one a link
// inside it leads out of, is refused before anything loads; without a folder every local
// template is.
TEST_F(Page, LocalTemplatesOnlyFromTheTemplateFolder) {
  const std::string folder = orva_test::SubDir("pages/served");
  orva_test::SubDir("pages/served/deep");
  const std::string inside = writeFile("served/t.html", kQuarters);
  const std::string deeper = writeFile("served/deep/t.html", kQuarters);
  const std::string outside = writeFile("t.html", kQuarters);
  const std::string link = folder + "/link.html";
  // The link's own path lies in the folder, so only resolving it shows that it leads out.
  // symlink() does not replace an existing name, so the folder must not hold one from before.
  ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);
  // Begins with the folder's path, yet names the same file as outside: comparing the text of the
  // paths alone would let it through.
  const std::string escape = folder + "/../t.html";

  page().restrictLocalTemplates(QString::fromStdString(folder));
  const struct {
    std::string path;
    bool loads;
  } cases[] = {{inside, true}, {deeper, true}, {outside, false}, {link, false}, {escape, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(load(fileUrl(c.path)), c.loads) << c.path << ": " << error();
    if (!c.loads) {
      // The text quotes the address as it was given, not the path it resolves to.
      EXPECT_EQ(error(),
                "Given URL \"" + fileUrl(c.path) + "\" lies outside the template folder \"" + folder + "\".");
      EXPECT_EQ(page().state(), CHtml2Bitmap::LoadState_NoUrl);
    }
  }
  // An empty folder does not lift the restriction: the template that loaded above is now refused,
  // with a text of its own.
  page().restrictLocalTemplates(QString());
  EXPECT_FALSE(load(fileUrl(inside)));
  EXPECT_EQ(error(),
            "Given URL \"" + fileUrl(inside) + "\" is a local file, and this server has no template folder.");
}

TEST(TemplateAccess, LocalTemplateReachesItsOwnFolder) {
  TemplateAccessManager access;
  // The arguments after the question mark are no part of the path; the folder is /srv/t.
  access.setTemplateUrl(QUrl("file:///srv/t/layout.html?{\"a\":1}"));
  // The decision follows the resolved path: /srv/t/../t/layout.html is back inside,
  // /srv/t/../x.css is not. /srv/tt only shares its first letters with the folder, so the
  // comparison must end at a path separator. A data: address carries its own content and reads no
  // file.
  const struct {
    const char* url;
    bool allowed;
  } local[] = {{"file:///srv/t/layout.html", true},
               {"file:///srv/t/layout.html?x", true},
               {"file:///srv/t/other.html", true},
               {"file:///srv/t/img/logo.png", true},
               {"file:///srv/t/../t/layout.html", true},
               {"file:///srv/t/../x.css", false},
               {"file:///srv/tt/x.png", false},
               {"file:///srv/x.png", false},
               {"file:///etc/passwd", false},
               {"http://127.0.0.1/x", false},
               {"https://example.org/", false},
               {"data:text/plain,x", true}};
  for (const auto& c : local) EXPECT_EQ(access.allowed(QUrl(c.url)), c.allowed) << c.url;

  // A link inside the folder that leads out of it is followed.
  const std::string folder = orva_test::SubDir("linked");
  const std::string link = folder + "/passwd";
  ASSERT_EQ(::symlink("/etc/passwd", link.c_str()), 0);
  // Replaces the earlier template. Its file is never written here: only the folder in its address
  // counts.
  access.setTemplateUrl(QUrl::fromLocalFile(QString::fromStdString(folder + "/layout.html")));
  EXPECT_FALSE(access.allowed(QUrl::fromLocalFile(QString::fromStdString(link))));

  // With a template from a server, its own host is within reach and local files are not.
  access.setTemplateUrl(QUrl("http://127.0.0.1:8080/layout.html"));
  EXPECT_TRUE(access.allowed(QUrl("http://127.0.0.1:8080/style.css")));
  EXPECT_FALSE(access.allowed(QUrl("file:///etc/passwd")));
}

}  // namespace

}  // namespace page_test
