#include "layout_server/RequestArchive.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/string.hpp>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

using boost::archive::archive_exception;

const char kSignature[] = "serialization::archive";

// Walks the tokens the way the text archive reader will, without allocating anything.
class TokenWalk {
 public:
  explicit TokenWalk(std::string_view text) : text_(text) {}

  int64_t number() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    bool negative = false;
    if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) negative = text_[pos_++] == '-';
    size_t start = pos_;
    int64_t value = 0;
    while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) {
      if (value > (INT64_MAX - 9) / 10) fail();
      value = value * 10 + (text_[pos_++] - '0');
    }
    if (pos_ == start) fail();
    return negative ? -value : value;
  }

  // A string token: its length, one separating character, then that many bytes.
  std::string_view string() {
    int64_t length = number();
    if (length < 0) fail();
    if (length == 0) return {};
    if (pos_ >= text_.size()) fail();
    ++pos_;
    if (static_cast<uint64_t>(length) > text_.size() - pos_) fail();
    std::string_view s = text_.substr(pos_, static_cast<size_t>(length));
    pos_ += static_cast<size_t>(length);
    return s;
  }

  void header() {
    if (string() != kSignature) throw archive_exception(archive_exception::invalid_signature);
    int64_t version = number();
    if (version < 0 || version > static_cast<int64_t>(kMaxArchiveVersion))
      throw archive_exception(archive_exception::unsupported_version);
    version_ = version;
    classInfo();
  }

  void classInfo() {
    number();
    number();
  }

  void map() {
    classInfo();
    int64_t count = number();
    if (count < 0) fail();
    if (version_ > 3) number();
    if (count > 0) classInfo();
    for (int64_t i = 0; i < count; ++i) {
      string();
      string();
    }
  }

 private:
  [[noreturn]] static void fail() { throw archive_exception(archive_exception::input_stream_error); }

  std::string_view text_;
  size_t pos_ = 0;
  int64_t version_ = 0;
};

template <class Record>
Record readArchive(std::string_view text) {
  std::istringstream in{std::string(text)};
  boost::archive::text_iarchive archive(in);
  Record record;
  archive >> record;
  return record;
}

}  // namespace

Request_loadTemplate readLoadTemplate(std::string_view text) {
  TokenWalk walk(text);
  walk.header();
  walk.string();
  walk.map();
  walk.number();
  return readArchive<Request_loadTemplate>(text);
}

Request_render readRender(std::string_view text) {
  TokenWalk walk(text);
  walk.header();
  walk.number();
  walk.number();
  walk.map();
  return readArchive<Request_render>(text);
}

Request_hitTest readHitTest(std::string_view text) {
  TokenWalk walk(text);
  walk.header();
  for (int i = 0; i < 4; ++i) walk.number();
  walk.map();
  return readArchive<Request_hitTest>(text);
}
