// Pages kept for the next client: a handler that takes its page from the pool gets a page that
// an earlier client gave back, and the page serves it as a new one would, whatever the earlier
// client left in it (its template, its session storage and history, a load still running).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <memory>
#include <string>

#include "layout_server/LayoutRendererHandler.h"
#include "layout_server/PagePool.h"
#include "page_fixture.h"

namespace page_test {

namespace {

// A page that names what it finds as it loads: the session storage and the history its client
// left, and then leaves both for the next one.
const char kMarking[] = R"(<html><body style="margin:0">
<div id="probe" style="position:absolute;left:0;top:0;width:800px;height:480px"></div><script>
var found; try { found = sessionStorage.getItem('mark') || 'none'; sessionStorage.setItem('mark', 'left'); }
catch (e) { found = 'no-storage'; }
document.getElementById('probe').id = 'storage-' + found + '-history-' + history.length;
history.pushState(null, '', '#pushed');
</script></body></html>)";

constexpr int kShortLoadMs = 3000;
const char kNoPage[] = "1hitTest() failed: The page is not available. (no URL set)";

class Client {
 public:
  explicit Client(PagePool& pool)
      : handler_([&pool] { return pool.take(); },
                 [&pool](std::unique_ptr<ILayoutRenderer> page) { pool.give(std::move(page)); }) {}
  std::string load(const std::string& url, int timeoutMs = 20000) {
    Request_loadTemplate request;
    request.url = url;
    request.timeout = timeoutMs;
    bool ready = false;
    handler_.setReplyReady([&ready] { ready = true; });
    handler_.onLoadTemplate(request);
    while (!ready) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    return handler_.textReply();
  }
  // Starts a load and does not wait for it.
  void startLoad(const std::string& url) {
    Request_loadTemplate request;
    request.url = url;
    request.timeout = 60000;
    handler_.setReplyReady([] {});
    handler_.onLoadTemplate(request);
  }
  std::string hit() {
    Request_hitTest request;
    request.width = 800;
    request.height = 480;
    request.x = 10;
    request.y = 10;
    handler_.onHitTest(request);
    return handler_.textReply();
  }

 private:
  LayoutRendererHandler handler_;
};

void runEventsFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

TEST(PagePool, APageGivenBackServesTheNextClientAsANewOne) {
  useOffscreenPlatform();
  int made = 0;
  PagePool pool(1, [&made] {
    ++made;
    return std::make_unique<LayoutRenderer>();
  });
  const std::string marking = fileUrl(writeFile("marking.html", kMarking));
  std::string fresh;
  {
    Client first(pool);
    EXPECT_EQ(first.hit(), kNoPage);
    // The first load of the process may take long on a loaded machine; the second is quick.
    ASSERT_EQ(first.load(marking), "0");
    fresh = first.hit();
    ASSERT_EQ(first.load(marking, kShortLoadMs), "0");
  }
  EXPECT_EQ(made, 1);
  EXPECT_EQ(pool.waiting(), 1u);
  // Past the time limit of the last client's load: no timer of its loads fails the page.
  runEventsFor(kShortLoadMs + 500);
  {
    Client second(pool);
    EXPECT_EQ(second.hit(), kNoPage);
    ASSERT_EQ(second.load(marking), "0");
    EXPECT_EQ(second.hit(), fresh);
    // Its load goes on past the client.
    SilentServer slow;
    second.startLoad(slow.url());
  }
  {
    Client third(pool);
    EXPECT_EQ(third.hit(), kNoPage);
    ASSERT_EQ(third.load(marking), "0");
    EXPECT_EQ(third.hit(), fresh);
  }
  EXPECT_EQ(made, 1);
  // Past the pool's capacity a page given back goes.
  {
    Client one(pool), two(pool);
    EXPECT_EQ(one.hit(), kNoPage);
    EXPECT_EQ(two.hit(), kNoPage);
  }
  EXPECT_EQ(made, 2);
  EXPECT_EQ(pool.waiting(), 1u);
  pool.close();
  EXPECT_EQ(pool.waiting(), 0u);
}

}  // namespace

}  // namespace page_test
