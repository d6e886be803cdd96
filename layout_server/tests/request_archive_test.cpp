// Request records against the archive library's own writer, the hand-written client form, and
// malformed archives that must fail before anything large is allocated.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/archive/archive_exception.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/string.hpp>
#include <cstdlib>
#include <new>
#include <sstream>

#include "RequestWriter.h"
#include "layout_server/RequestArchive.h"

namespace {
// Size in bytes of the largest single allocation since the last reset, not a running total. It is
// atomic because operator new can be entered from more than one thread.
std::atomic<size_t> g_largest{0};
}

// Replaces the allocator for the whole test program, so allocations made inside the archive
// library and the standard containers are measured too. The size is recorded before malloc runs,
// so a huge request counts even when it fails.
void* operator new(size_t size) {
  size_t seen = g_largest.load();
  // A failed exchange reloads seen, so the loop ends once this size is stored or another thread
  // has stored one at least as large.
  while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
  }
  // malloc(0) may return null, which would be taken for exhausted memory, so a zero size asks for
  // one byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so both forms of delete have to hand it
// to free.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}

namespace {

using plavex_client::ArchiveHeader;

// The archive library writes its own (newer) library version; the rest must match token for token.
template <class Record>
std::string libraryForm(const Record& record) {
  std::ostringstream out;
  {
    // The inner scope destroys the archive, which ends its output, before the stream's text is
    // taken.
    boost::archive::text_oarchive archive(out);
    archive << record;
  }
  std::string text = out.str();
  // In "22 serialization::archive 17 0 0", "archive" is found at 18 and the space after it at 25,
  // so the version starts at 26 and ends at 28.
  const size_t versionStart = text.find(' ', text.find("archive")) + 1;
  const size_t versionEnd = text.find(' ', versionStart);
  text.replace(versionStart, versionEnd - versionStart, "11");
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::string squeezed;
  // Runs of spaces become one, inside strings as well, where the length prefix would then no
  // longer fit. Records compared this way must not hold two spaces in a row.
  for (char c : text)
    if (!(c == ' ' && !squeezed.empty() && squeezed.back() == ' ')) squeezed += c;
  return squeezed;
}

// Drops the one-letter request type, such as the H of a hit test, that precedes the archive.
std::string archiveOf(const std::string& request) {
  return request.substr(1);
}

// Only the library's own exception becomes text. Anything else, such as bad_alloc, escapes and
// fails the test, and "(read)" equals none of the expected messages.
std::string failure(void (*read)(std::string_view), const std::string& archive) {
  try {
    read(archive);
  } catch (const boost::archive::archive_exception& e) {
    return e.what();
  }
  return "(read)";
}

// The three wrappers drop the record, giving readers with different return types one signature for
// the case table.
void readL(std::string_view a) {
  readLoadTemplate(a);
}
void readR(std::string_view a) {
  readRender(a);
}
void readH(std::string_view a) {
  readHitTest(a);
}

TEST(RequestArchive, WorkedHitTestExampleReads) {
  // After the signature's length, the signature and version 11: "0 0" is the record's class
  // information, then the four numbers, "0 0" for the map, count 1, item version 0, "0 0" for the
  // pair, and the length-prefixed strings "1 a" and "1 1".
  const std::string text = "22 serialization::archive 11 0 0 800 480 10 20 0 0 1 0 0 0 1 a 1 1";
  const Request_hitTest r = readHitTest(text);
  EXPECT_EQ(r.width, 800);
  EXPECT_EQ(r.height, 480);
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.y, 20);
  EXPECT_EQ(r.params, (ParamMap{{"a", "1"}}));
  EXPECT_EQ("H" + text, plavex_client::hitTestRequest(800, 480, 10, 20, {{"a", "1"}}));
}

TEST(RequestArchive, HandWrittenFormIsWhatTheLibraryWrites) {
  Request_loadTemplate load;
  load.url = "file:///tmp/a b.html";
  load.params = {{"k", "'v w'"}, {"a", "1"}};
  load.timeout = 1500;
  EXPECT_EQ(archiveOf(plavex_client::loadTemplateRequest(load.url, load.params, load.timeout)),
            libraryForm(load));

  Request_render render;
  render.width = 320;
  render.height = 240;
  EXPECT_EQ(archiveOf(plavex_client::renderRequest(320, 240, {})), libraryForm(render));

  Request_hitTest hit;
  hit.width = 480;
  hit.height = 272;
  hit.x = -1;
  hit.y = 7;
  hit.params = {{"x", "{\"n\":2}"}};
  EXPECT_EQ(archiveOf(plavex_client::hitTestRequest(480, 272, -1, 7, hit.params)), libraryForm(hit));

  // The reverse direction: the reader takes the library's output, once its version is rewritten to
  // 11.
  const Request_loadTemplate back = readLoadTemplate(libraryForm(load));
  EXPECT_EQ(back.url, load.url);
  EXPECT_EQ(back.params, load.params);
  EXPECT_EQ(back.timeout, 1500);
}

TEST(RequestArchive, EmptyMapIsClassInformationCountAndItemVersion) {
  // The pair's class information comes only with a first pair, so an empty map ends two zeros
  // earlier than a filled one.
  EXPECT_EQ(archiveOf(plavex_client::renderRequest(1, 2, {})),
            "22 serialization::archive 11 0 0 1 2 0 0 0 0");
  EXPECT_EQ(readRender("22 serialization::archive 11 0 0 1 2 0 0 0 0").params.size(), 0u);
}

TEST(RequestArchive, MalformedArchivesFailWithoutLargeAllocation) {
  // Half of these 64 characters ends right after the record's class information, before the width.
  // Dropping just the last character leaves a value length of 1 with no value.
  const std::string hit = archiveOf(plavex_client::hitTestRequest(800, 480, 1, 2, {{"a", "1"}}));
  // The first 30 characters end after the first class information number, so an x inserted there
  // stands where the second is expected.
  const std::string load = archiveOf(plavex_client::loadTemplateRequest("file:///t.html", {}, 100));
  struct Case {
    const char* name;
    void (*read)(std::string_view);
    std::string archive;
    const char* text;
  } cases[] = {
      {"bad signature", readH,
       archiveOf(plavex_client::hitTestRequest(1, 1, 0, 0, {}, ArchiveHeader{"serialization::archivX", 11})),
       "invalid signature"},
      {"version 12", readH,
       archiveOf(plavex_client::hitTestRequest(1, 1, 0, 0, {}, ArchiveHeader{"serialization::archive", 12})),
       "unsupported version"},
      {"version 17 (the library's own)", readR,
       archiveOf(plavex_client::renderRequest(1, 1, {}, ArchiveHeader{"serialization::archive", 17})),
       "unsupported version"},
      {"cut in the middle", readH, hit.substr(0, hit.size() / 2), "input stream error"},
      {"cut string", readH, hit.substr(0, hit.size() - 1), "input stream error"},
      {"huge url length", readL, "22 serialization::archive 11 0 0 4000000000 x", "input stream error"},
      {"huge signature length", readL, "3000000000 serialization::archive 11", "input stream error"},
      {"length beyond int64", readL, "22 serialization::archive 11 0 0 99999999999999999999999 x",
       "input stream error"},
      {"huge key length", readR, "22 serialization::archive 11 0 0 1 1 0 0 1 0 0 0 900000000 a 1 1",
       "input stream error"},
      {"huge map count", readR, "22 serialization::archive 11 0 0 1 1 0 0 4000000000 0 0 0 1 a 1 1",
       "input stream error"},
      {"negative length", readL, "22 serialization::archive 11 0 0 -5 abc", "input stream error"},
      {"wrong token", readL, load.substr(0, 30) + " x" + load.substr(30), "input stream error"},
      {"empty", readL, "", "input stream error"},
      // A tracked record carries an object number before its members: the length after it is
      // what the library reads, however the rest would read without it.
      {"tracked record, huge url length", readL,
       "22 serialization::archive 11 1 0 20 200000000 aaaaaaaaaa 0 0 0 0 5", "input stream error"},
      {"tracked map, huge key length", readR,
       "22 serialization::archive 2 0 0 1 1 1 0 0 1 0 0 200000000 5 aaaaa", "input stream error"},
      {"tracked pairs, huge value length", readR,
       "22 serialization::archive 11 0 0 1 1 0 0 1 0 1 0 7 1 k 200000000 v", "input stream error"},
  };
  for (const Case& c : cases) {
    // Reset for each case, so building the table and earlier cases do not count.
    g_largest = 0;
    EXPECT_EQ(failure(c.read, c.archive), c.text) << c.name;
    // The 1 MiB bound leaves room for the exception and its message, yet lies far below the
    // smallest oversized length in the table, 200000000.
    EXPECT_LT(g_largest.load(), 1u << 20) << c.name;
  }
}

// Whatever the library reads from a valid archive is read, tracked objects and old library
// versions included.
TEST(RequestArchive, ArchivesReadAsTheLibraryReadsThem) {
  // Tracking is 1 here, so 20 is the object number and 5 the length of the address.
  const Request_loadTemplate tracked =
      readLoadTemplate("22 serialization::archive 11 1 0 20 5 aaaaa 0 0 0 0 5");
  EXPECT_EQ(tracked.url, "aaaaa");
  EXPECT_EQ(tracked.timeout, 5);
  // Version 2 has no item version: the pair's "0 0" follows the count of 1 directly.
  const Request_render old = readRender("22 serialization::archive 02 0 0 3 4 0 0 1 0 0 1 k 2 vv");
  EXPECT_EQ(old.width, 3);
  EXPECT_EQ(old.params, (ParamMap{{"k", "vv"}}));
  // A zero length is still followed by its separator, hence the two spaces between the empty key
  // and the empty value's length.
  const Request_render empty = readRender("22 serialization::archive 11 0 0 3 4 0 0 1 0 0 0 0  0 ");
  EXPECT_EQ(empty.params, (ParamMap{{"", ""}}));
}

TEST(RequestArchive, TrailingBytesAfterTheRecordAreIgnored) {
  // The second request keeps its type letter, which follows the first archive's last 0 without a
  // space, so that number has to end at the letter.
  const std::string two =
      archiveOf(plavex_client::renderRequest(3, 4, {})) + plavex_client::renderRequest(5, 6, {});
  const Request_render r = readRender(two);
  EXPECT_EQ(r.width, 3);
  EXPECT_EQ(r.height, 4);
}

}  // namespace
