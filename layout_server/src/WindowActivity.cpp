#include "layout_server/WindowActivity.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Item {
  uint64_t id;
  WindowActivity::Kind kind;
  std::string what;
};

struct Registry {
  std::mutex lock;
  uint64_t next = 0;
  std::vector<Item> items;  // in the order they began
};

// A client's address text goes into a log line: one line, of a length that still reads as one.
constexpr size_t kMaxText = 300;
// Loads named on that line; the rest are counted.
constexpr size_t kMaxLoadsNamed = 3;

std::string oneLine(std::string text) {
  if (text.size() > kMaxText) text = text.substr(0, kMaxText) + "...";
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

std::atomic<uint64_t> g_steps{0};

// Never destroyed: a thread ending the process by force may still read it after exit() began.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

WindowActivity::WindowActivity(Kind kind, std::string what) {
  std::string text = oneLine(std::move(what));
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  m_id = ++r.next;
  r.items.push_back({m_id, kind, std::move(text)});
  g_steps.fetch_add(1, std::memory_order_relaxed);
}

WindowActivity::~WindowActivity() {
  g_steps.fetch_add(1, std::memory_order_relaxed);
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  r.items.erase(
      std::remove_if(r.items.begin(), r.items.end(), [this](const Item& i) { return i.id == m_id; }),
      r.items.end());
}

uint64_t WindowActivity::steps() {
  return g_steps.load(std::memory_order_relaxed);
}

std::string WindowActivity::describe() {
  Registry& r = registry();
  std::lock_guard<std::mutex> hold(r.lock);
  for (auto i = r.items.rbegin(); i != r.items.rend(); ++i)
    if (i->kind == kRunning) return i->what;
  std::string loads;
  size_t named = 0;
  for (const Item& i : r.items)
    if (named++ < kMaxLoadsNamed) loads += (loads.empty() ? "" : ", ") + i.what;
  if (named > kMaxLoadsNamed) loads += " and " + std::to_string(named - kMaxLoadsNamed) + " more";
  if (!loads.empty()) return "no request; loads under way: " + loads;
  return "no request (a template's script, run from a timer or an event)";
}
