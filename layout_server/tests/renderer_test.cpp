// The layout renderer's texts and the handler's replies, in-process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <stdexcept>
#include <vector>

#include "layout_server/LayoutRendererHandler.h"
#include "layout_server/WindowActivity.h"
#include "page_fixture.h"

namespace page_test {

namespace {

TEST(LayoutRendererText, ParameterObjectAndAddress) {
  const ILayoutRenderer::Params ab{{"b", "'x'"}, {"a", "1"}};
  EXPECT_EQ(LayoutRenderer::paramsToJson(&ab), "{\"a\":1,\"b\":'x'}");
  EXPECT_EQ(LayoutRenderer::paramsToJson(nullptr), "");
  const ILayoutRenderer::Params empty;
  EXPECT_EQ(LayoutRenderer::paramsToJson(&empty), "");
  const ILayoutRenderer::Params quoted{{"k\"ey", "\"v\"al\""}};
  EXPECT_EQ(LayoutRenderer::paramsToJson(&quoted), "{\"k\\\"ey\":\"v\"al\"}");  // key escaped, value as given

  const struct {
    const char* url;
    const char* address;  // null: refused
  } cases[] = {
      {"C:\\layouts\\main.html", nullptr},
      {"file:///C:\\layouts\\main.html", "file:///C:/layouts/main.html"},
      {"xyz-http:-in-the-middle", "xyz-http:-in-the-middle"},
      {"https://h/t.html", "https://h/t.html"},
      {"HTTP://h/t.html", nullptr},
      {"ftp://h/t.html", nullptr},
  };
  for (const auto& c : cases) {
    if (c.address) {
      EXPECT_EQ(LayoutRenderer::loadUrl(c.url, nullptr), c.address);
    } else {
      try {
        LayoutRenderer::loadUrl(c.url, nullptr);
        ADD_FAILURE() << c.url;
      } catch (const std::invalid_argument& e) {
        EXPECT_EQ(e.what(), std::string("missing http/file scheme in URL '") + c.url + "'");
      }
    }
  }
  EXPECT_EQ(LayoutRenderer::loadUrl("file:///t.html", &ab), "file:///t.html?{\"a\":1,\"b\":'x'}");
}

class Handler : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { useOffscreenPlatform(); }
  void SetUp() override {
    handler_ = std::make_unique<LayoutRendererHandler>();
    Request_loadTemplate load;
    load.url = fileUrl(writeFile("q.html", kQuarters));
    load.timeout = 5000;
    ASSERT_EQ(loadTemplate(load), "0");
  }
  // A load's reply is ready once the page has loaded, while the event loop runs.
  std::string loadTemplate(const Request_loadTemplate& request) {
    bool ready = false;
    handler_->setReplyReady([&ready] { ready = true; });
    handler_->onLoadTemplate(request);
    while (!ready) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return handler_->textReply();
  }
  std::string render(int w, int h) {
    Request_render r;
    r.width = w;
    r.height = h;
    handler_->onRender(r);
    return handler_->imageReply().empty() ? handler_->textReply() : "(image)";
  }
  std::string hit(int w, int h, int x, int y) {
    Request_hitTest r;
    r.width = w;
    r.height = h;
    r.x = x;
    r.y = y;
    handler_->onHitTest(r);
    return handler_->textReply();
  }
  std::unique_ptr<LayoutRendererHandler> handler_;
};

TEST_F(Handler, RenderReplies) {
  EXPECT_EQ(render(320, 240), "(image)");
  const auto& image = handler_->imageReply();
  ASSERT_EQ(image.size(), 1u + 3u * 320 * 240);
  EXPECT_EQ(image[0], '0');
  // Top row first, blue green red: the red top-left quarter, the white bottom-right one at the
  // page's last row (191: 480 / 2.5), then the black band.
  EXPECT_EQ(std::string(image.data() + 1, 3), std::string("\x00\x00\xff", 3));
  EXPECT_EQ(std::string(image.data() + 1 + 3 * (320 * 191 + 319), 3), std::string("\xff\xff\xff", 3));
  EXPECT_EQ(std::string(image.data() + image.size() - 3, 3), std::string("\0\0\0", 3));

  const struct {
    int w, h;
    const char* reply;
  } failures[] = {
      {0, 240, "1render() failed: Solution in x-direction is too low."},
      {-3, 240, "1render() failed: Solution in x-direction is too low."},
      {4097, 240, "1render() failed: Solution in x-direction is too high."},
      {320, 0, "1render() failed: Solution in y-direction is too low."},
      {2147483647, 2147483647, "1render() failed: Solution in x-direction is too high."},
      {4096, 3073, "1render() failed: Solution in y-direction is too high"},
  };
  for (const auto& f : failures) EXPECT_EQ(render(f.w, f.h), f.reply) << f.w << "x" << f.h;

  // A failing render after a good one answers with its text, not the earlier image.
  Request_loadTemplate missing;
  missing.url = fileUrl(orva_test::TestDir() + "/gone.html");
  EXPECT_EQ(loadTemplate(missing),
            "1loadTemplate() failed: Failed to load requested URL \"" + missing.url + "\".");
  EXPECT_EQ(render(320, 240), "1render() failed: The page is not available. (loading aborted)");
}

TEST_F(Handler, HitTestReplies) {
  const struct {
    int w, h, x, y;
    const char* reply;
  } cases[] = {
      {800, 480, 600, 300, "0br"},
      {800, 480, 10, 450, "0"},
      {800, 480, 800, 0, "1hitTest() failed: LayoutRenderer::hitTest(): touchPos->x >= bitmap.getWidth()"},
      {800, 480, 0, 480, "1hitTest() failed: LayoutRenderer::hitTest(): touchPos->y >= bitmap.getHeight()"},
      {800, 480, -1, 0, "1hitTest() failed: LayoutRenderer::hitTest(): touchPos->x < 0"},
      {800, 480, 900, -1, "1hitTest() failed: LayoutRenderer::hitTest(): touchPos->y < 0"},
      {0, 480, 0, 0, "1hitTest() failed: Solution in x-direction is too low."},
      {800, 5000, 0, 0, "1hitTest() failed: Solution in y-direction is too high"},
  };
  for (const auto& c : cases) EXPECT_EQ(hit(c.w, c.h, c.x, c.y), c.reply) << c.x << "," << c.y;

  Request_loadTemplate bare;
  bare.url = "C:\\layouts\\main.html";
  EXPECT_EQ(loadTemplate(bare),
            "1loadTemplate() failed: missing http/file scheme in URL 'C:\\layouts\\main.html'");
}

// Stands for a page: what the window thread is said to run at each call, kept; a load left
// under way until the test ends it; a teardown that runs the event loop, as a web page's does.
class RecordingPage : public ILayoutRenderer {
 public:
  explicit RecordingPage(std::vector<std::string>& seen) : seen_(seen) {}
  ~RecordingPage() override {
    seen_.push_back(WindowActivity::describe());
    QCoreApplication::processEvents();
  }
  void loadTemplate(const std::string&, const Params*, int32_t) override {}
  void startLoadTemplate(const std::string&, const Params*, int32_t, LoadDone done) override {
    seen_.push_back(WindowActivity::describe());
    pending = std::move(done);
  }
  void render(Img24Bit*, const Params*) override { seen_.push_back(WindowActivity::describe()); }
  void hitTest(std::string& identifier, const LayoutPoint*, const LayoutSize*, const Params*) override {
    seen_.push_back(WindowActivity::describe());
    identifier = "a-long-identifier-kept-on-the-heap-" + std::string(40, 'x');
  }
  LoadDone pending;

 private:
  std::vector<std::string>& seen_;
};

class HandlerTeardown : public ::testing::Test {
 protected:
  HandlerTeardown() : app_(argc_, argv_) {}
  int argc_ = 1;
  char name_[7] = "Plavex";
  char* argv_[2] = {name_, nullptr};
  QCoreApplication app_;
};

// Each request and the page's teardown are named while they run; a load is named while it is
// under way between requests.
TEST_F(HandlerTeardown, RequestsAndTheTeardownAreNamedWhileTheyRun) {
  std::vector<std::string> seen;
  auto owned = std::make_unique<RecordingPage>(seen);
  RecordingPage& page = *owned;
  auto handler = std::make_unique<LayoutRendererHandler>(std::move(owned));
  Request_render render;
  render.width = 8;
  render.height = 6;
  handler->onRender(render);
  Request_loadTemplate load;
  load.url = "file:///t/a.html";
  handler->onLoadTemplate(load);
  const std::string underWay = WindowActivity::describe();
  page.pending(nullptr);
  const std::string loaded = WindowActivity::describe();
  Request_hitTest hit;
  hit.width = 8;
  hit.height = 6;
  hit.x = 3;
  hit.y = 4;
  handler->onHitTest(hit);
  handler.reset();
  EXPECT_EQ(seen, (std::vector<std::string>{"a render (8 x 6) of no template", "the load of file:///t/a.html",
                                            "a hit test at (3, 4) of file:///t/a.html",
                                            "the teardown of the page of file:///t/a.html"}));
  EXPECT_EQ(underWay, "no request; loads under way: the load of file:///t/a.html");
  EXPECT_EQ(loaded.rfind("no request (", 0), 0u) << loaded;
  EXPECT_EQ(WindowActivity::describe(), loaded);
}

// Requests still queued for a handler as it goes are dropped: its page's teardown runs the event
// loop, which would otherwise hand them to the half-destroyed handler.
TEST_F(HandlerTeardown, RequestsQueuedForAGoingHandlerAreNotServed) {
  std::vector<std::string> seen;
  auto* handler = new LayoutRendererHandler(std::make_unique<RecordingPage>(seen));
  Request_hitTest hit;
  hit.width = 8;
  hit.height = 6;
  handler->onHitTest(hit);  // a reply long enough to live on the heap
  ASSERT_GT(handler->textReply().size(), 40u);
  int replies = 0;
  handler->setReplyReady([&replies, held = std::make_shared<std::string>(100, 'r')] { ++replies; });
  Request_render render;
  render.width = 8;
  render.height = 6;
  emit handler->blocking_render(render);
  emit handler->blocking_hitTest(hit);
  delete handler;
  EXPECT_EQ(replies, 0);
  EXPECT_EQ(seen.size(), 2u) << "served after its end began: " << seen.size() - 2;
}

}  // namespace

}  // namespace page_test
