/*
 * Builds request texts by appending tokens to one string. The constructor of Tokens writes the
 * letter and header, the chained calls add the members in order, and text() gives the result. A
 * render of 2 by 1 without parameters gives "R22 serialization::archive 11 0 0 2 1 0 0 0 0".
 */
#include "RequestWriter.h"

namespace plavex_client {
namespace {

class Tokens {
 public:
  Tokens(char letter, const ArchiveHeader& header) : text_(1, letter) {
    string(header.signature);
    number(header.version);
    number(0);  // tracking
    number(0);  // class version
  }
  Tokens& number(long long n) {
    separate();
    text_ += std::to_string(n);
    return *this;
  }
  // The length in bytes goes first, so the text itself may contain blanks.
  Tokens& string(const std::string& s) {
    number(static_cast<long long>(s.size()));
    text_ += ' ';
    text_ += s;
    return *this;
  }
  // An empty map gives "0 0 0 0"; the second pair of zeros comes only with a first entry, so a=1
  // gives "0 0 1 0 0 0 1 a 1 1".
  Tokens& map(const Params& params) {
    number(0).number(0).number(static_cast<long long>(params.size())).number(0);
    if (!params.empty()) number(0).number(0);
    for (const auto& [key, value] : params) string(key).string(value);
    return *this;
  }
  std::string text() const { return text_; }

 private:
  void separate() {
    // The first token follows the letter without a blank.
    if (text_.size() > 1) text_ += ' ';
  }
  std::string text_;
};

}  // namespace

std::string loadTemplateRequest(const std::string& url, const Params& params, int32_t timeout,
                                const ArchiveHeader& header) {
  return Tokens('L', header).string(url).map(params).number(timeout).text();
}

std::string renderRequest(int32_t width, int32_t height, const Params& params, const ArchiveHeader& header) {
  return Tokens('R', header).number(width).number(height).map(params).text();
}

std::string hitTestRequest(int32_t width, int32_t height, int32_t x, int32_t y, const Params& params,
                           const ArchiveHeader& header) {
  return Tokens('H', header).number(width).number(height).number(x).number(y).map(params).text();
}

}  // namespace plavex_client
