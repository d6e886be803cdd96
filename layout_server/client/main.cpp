// plavex-client: sends requests to a Plavex server over one connection and shows the replies.
//   plavex-client [-a <address>] <port> <request> [-- <request> ...]
//   request: load <url> <timeout-ms> [key=value ...]
//            render <width> <height> <file.png|file.bmp> [key=value ...]
//            hit <width> <height> <x> <y> [key=value ...]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RequestWriter.h"
#include "TcpClient.h"
#include "image/Img24Bit.h"

using namespace plavex_client;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: plavex-client [-a <address>] <port> <request> [-- <request> ...]\n"
               "  load <url> <timeout-ms> [key=value ...]\n"
               "  render <width> <height> <file.png|file.bmp> [key=value ...]\n"
               "  hit <width> <height> <x> <y> [key=value ...]\n");
  // Exit status 2 stands for a bad command line, 1 for a failed connection or request.
  return 2;
}

// Splits at the first '=', so "a=b=c" gives a the value "b=c". Words without '=' are skipped, and
// the last of several equal keys wins.
Params params(const std::vector<std::string>& words, size_t from) {
  Params p;
  for (size_t i = from; i < words.size(); ++i) {
    const size_t eq = words[i].find('=');
    if (eq != std::string::npos) p[words[i].substr(0, eq)] = words[i].substr(eq + 1);
  }
  return p;
}

// Text that does not start with a number gives 0.
int number(const std::string& s) {
  return std::atoi(s.c_str());
}

// Text of a reply as the user sees it: the failure text after '1', or the rest after '0'.
std::string shown(const std::string& reply) {
  // Empty when nothing came in time or the connection ended first.
  return reply.empty() ? "(no reply)" : reply;
}

// The reply must already have the full size for width and height, since the copy does not check
// it.
bool savePicture(const std::string& reply, int width, int height, const std::string& file) {
  Img24Bit image;
  if (image.Alloc(width, height, false) != 0) return false;
  const size_t row = size_t(width) * 3;
  // Pixels start after the status byte and their rows have no padding: at width 2 a row takes 6
  // bytes, so row 1 starts at offset 7. Going through GetLine leaves the spacing of the image's
  // own rows to the image.
  for (int y = 0; y < height; ++y) std::memcpy(image.GetLine(y), reply.data() + 1 + row * size_t(y), row);
  return image.Save(file.c_str()) == 0;
}

// Sends one request and waits for its reply before returning, so replies cannot mix. The list must
// not be empty, which main ensures.
bool run(TcpClient& client, const std::vector<std::string>& w) {
  if (w[0] == "load" && w.size() >= 3) {
    client.send(loadTemplateRequest(w[1], params(w, 3), number(w[2])));
    // The length is not known beforehand, so the read ends once the server has been quiet for a
    // moment.
    const std::string reply = client.read(0);
    std::printf("load %s: %s\n", w[1].c_str(), shown(reply).c_str());
    return reply == "0";
  }
  if (w[0] == "render" && w.size() >= 4) {
    const int width = number(w[1]), height = number(w[2]);
    client.send(renderRequest(width, height, params(w, 4)));
    const std::string reply = client.readRenderReply(width, height);
    // A reply cut short by a timeout also starts with '0'; the size check keeps it from being
    // copied as a picture.
    if (reply.size() == renderReplySize(width, height) && reply[0] == '0') {
      const bool saved = savePicture(reply, width, height, w[3]);
      std::printf("render %dx%d: %zu bytes, %s %s\n", width, height, reply.size(),
                  saved ? "written to" : "could not write", w[3].c_str());
      return saved;
    }
    std::printf("render %dx%d: %s\n", width, height, shown(reply).c_str());
    return false;
  }
  if (w[0] == "hit" && w.size() >= 5) {
    client.send(hitTestRequest(number(w[1]), number(w[2]), number(w[3]), number(w[4]), params(w, 5)));
    const std::string reply = client.read(0);
    if (!reply.empty() && reply[0] == '0')
      std::printf("hit (%s, %s): element '%s'\n", w[3].c_str(), w[4].c_str(), reply.c_str() + 1);
    else
      std::printf("hit (%s, %s): %s\n", w[3].c_str(), w[4].c_str(), shown(reply).c_str());
    return !reply.empty() && reply[0] == '0';
  }
  std::fprintf(stderr, "unknown or incomplete request '%s'\n", w[0].c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  std::string address = "127.0.0.1";
  if (i + 1 < argc && std::strcmp(argv[i], "-a") == 0) {
    address = argv[i + 1];
    i += 2;
  }
  // A port and at least one word of a request must remain.
  if (i + 1 >= argc) return usage();
  const int port = number(argv[i++]);
  TcpClient client;
  // The range is checked before the cast, which would turn 65537 into port 1.
  if (port <= 0 || port > 65535 || !client.connect(address, uint16_t(port))) {
    std::fprintf(stderr, "cannot connect to %s:%d\n", address.c_str(), port);
    return 1;
  }
  bool ok = true;
  std::vector<std::string> words;
  // Runs one step past the last argument so that the final request, which no "--" follows, is sent
  // too. The test for argc comes first because argv[argc] is null and must not reach strcmp.
  for (; i <= argc; ++i) {
    if (i == argc || std::strcmp(argv[i], "--") == 0) {
      // run stands before ok, so a failed request does not keep later ones from being sent, yet
      // the exit status still reports it.
      if (!words.empty()) ok = run(client, words) && ok;
      words.clear();
    } else {
      words.emplace_back(argv[i]);
    }
  }
  return ok ? 0 : 1;
}
