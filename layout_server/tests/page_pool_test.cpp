// Pages kept for the next client: a handler that takes its page from the pool gets a page that
// an earlier client gave back, and the page serves it as a new one would, whatever the earlier
// client left in it (its template, its session storage and history, a load still running).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtGlobal>
#include <memory>
#include <string>
#include <vector>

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
  explicit Client(PagePool& pool, const std::string& peer = "user 0")
      : handler_([&pool, peer] { return pool.take(peer); },
                 [&pool, peer](std::unique_ptr<ILayoutRenderer> page) { pool.give(peer, std::move(page)); }) {
  }
  std::string load(const std::string& url, int timeoutMs = 20000,
                   const ILayoutRenderer::Params& params = {}) {
    Request_loadTemplate request;
    request.url = url;
    request.timeout = timeoutMs;
    request.params = params;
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

// What a template can try to leave in its page for later clients: its window name and session
// storage (planted, kept from a clear by an overridden Storage.prototype.clear, or behind a move
// to a data: URL), a timer that plants them again, a prompt before unload that refuses every
// navigation, or only the first. It names what it found of those as it loads.
const char kTricks[] = R"(<html><body style="margin:0">
<div id="probe" style="position:absolute;left:0;top:0;width:800px;height:480px"></div><script>
var found; try { found = sessionStorage.getItem('mark') || 'none'; } catch (e) { found = 'no-storage'; }
document.getElementById('probe').id = 'name-' + (window.name || 'none') + '-storage-' + found;
var asked = decodeURIComponent(location.search);
function has(what) { return asked.indexOf('"' + what + '"') >= 0; }
function plant() { window.name = 'W1'; sessionStorage.setItem('mark', 'S1'); }
if (has('plant')) plant();
if (has('prototype')) Storage.prototype.clear = function () {};
if (has('refuse')) window.onbeforeunload = function () { return 'stay'; };
var refused = false;
if (has('refuseOnce')) window.onbeforeunload = function () { if (!refused) { refused = true; return 'stay'; } };
if (has('timer')) setInterval(function () { console.log('tick'); plant(); }, 20);
if (has('big')) window.big = new Array(1 << 22).join('x');
if (has('move')) setTimeout(function () { location.href = 'data:text/html,<p>moved</p>'; }, 100);
</script></body></html>)";

const char kNothingLeft[] = "0name-none-storage-none";

std::vector<std::string> consoleLines;

// A page that waits out its document as it is cleared or goes runs an event loop meanwhile:
// an event posted before it begins is then delivered inside it.
class EventLoopInside {
 public:
  EventLoopInside() {
    QTimer::singleShot(0, [ran = ran_] { *ran = true; });
  }
  bool ran() const { return *ran_; }

 private:
  std::shared_ptr<bool> ran_ = std::make_shared<bool>(false);
};

// A page serves one peer: whatever a client's template does to its page, the next client of
// another peer (another local user, another host) finds nothing of it, none of its scripts runs
// once it left, and neither clearing a page nor the stop waits on its document. Pages whose clear
// did not take go; past the pool's capacity the pages of other peers give way.
TEST(PagePool, APageServesOnePeer) {
  useOffscreenPlatform();
  // Holds the application object: the first page made would own it, and the pool may end it.
  const LayoutRenderer application;
  const std::string tricks = fileUrl(writeFile("tricks.html", kTricks));
  const std::vector<std::pair<std::string, std::string>> peers = {{"user 0", "user 65534"},
                                                                  {"10.46.0.2", "10.46.0.3"}};
  const struct {
    const char* name;
    std::vector<std::string> asks;
    int leaving;  // clients of the first peer that leave together
    bool stop;    // the server ends with both clients connected
  } rows[] = {
      {"poisoning handler", {"refuse"}, 1, false},
      {"nested clears past capacity", {"refuse", "big"}, 4, false},
      {"timer", {"refuseOnce", "timer"}, 1, false},
      {"window name", {"plant"}, 1, false},
      {"overridden storage clear", {"plant", "prototype"}, 1, false},
      {"move to a data: URL", {"plant", "move"}, 1, false},
      {"stop", {"refuse", "timer", "plant"}, 1, true},
  };
  constexpr size_t kCapacity = 2;
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.contains("tick")) consoleLines.push_back(text.toStdString());
  });
  for (const auto& [first, second] : peers)
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.name) + ", " + first + " then " + second);
      PagePool pool(kCapacity, [] { return std::make_unique<LayoutRenderer>(); });
      ILayoutRenderer::Params asks;
      for (const auto& ask : row.asks) asks[ask] = "1";
      std::vector<std::unique_ptr<Client>> planters;
      for (int i = 0; i < row.leaving; ++i) {
        planters.push_back(std::make_unique<Client>(pool, first));
        ASSERT_EQ(planters.back()->load(tricks, kShortLoadMs, asks), "0");
        EXPECT_EQ(planters.back()->hit(), kNothingLeft);
      }
      runEventsFor(200);  // the timer ticks, the move is made
      auto other = std::make_unique<Client>(pool, second);
      if (row.stop) {
        EXPECT_EQ(other->load(tricks), "0");
        pool.close();
      }
      consoleLines.clear();
      const EventLoopInside probe;
      // The others leave from within the first one's leaving, if it waits for anything.
      for (size_t i = 1; i < planters.size(); ++i)
        QTimer::singleShot(0, [&planters, i] { planters[i].reset(); });
      planters[0].reset();
      EXPECT_FALSE(probe.ran());
      if (row.stop) other.reset();
      EXPECT_FALSE(probe.ran());
      runEventsFor(300);
      EXPECT_TRUE(consoleLines.empty()) << consoleLines.size() << " lines, the first: " << consoleLines[0];
      if (row.stop) {
        EXPECT_EQ(pool.waiting(), 0u);
        continue;
      }
      EXPECT_LE(pool.waiting(), kCapacity);
      EXPECT_EQ(pool.waitingFor(second), 0u);
      ASSERT_EQ(other->load(tricks), "0");
      EXPECT_EQ(other->hit(), kNothingLeft);
      // Its page makes room past the capacity: the oldest page of another peer goes first.
      other.reset();
      EXPECT_EQ(pool.waitingFor(second), 1u);
      EXPECT_LE(pool.waiting(), kCapacity);
      // The first peer's next client is served on a page it left, if one still waits.
      const size_t waited = pool.waitingFor(first);
      Client again(pool, first);
      ASSERT_EQ(again.load(tricks), "0");
      EXPECT_EQ(pool.waitingFor(first), waited > 0 ? waited - 1 : 0);
    }
  qInstallMessageHandler(nullptr);
}

}  // namespace

}  // namespace page_test
