#pragma once
// In-process page tests: the offscreen platform, templates written into the test's folder, and
// a slow server that accepts connections and never answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtGlobal>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "image/Img24Bit.h"
#include "layout_server/CHtml2Bitmap.h"
#include "layout_server/LayoutRenderer.h"
#include "orva_test/env.h"

namespace page_test {

// Four coloured quarters split at (424, 240), ids tl, tr, bl, br; an id-less child inside
// "panel", and a strip with no id anywhere up the chain.
inline const char kQuarters[] = R"(<!DOCTYPE html><html><head><style>
html,body{margin:0;padding:0;width:800px;height:480px;overflow:hidden;background:#000}
div{position:absolute}</style>
<script>var received = ''; function setArguments(a) { received = JSON.stringify(a);
 document.getElementById('tl').style.background = a.color || '#ff0000'; }</script></head><body>
<div id="tl" style="left:0;top:0;width:424px;height:240px;background:#ff0000"></div>
<div id="tr" style="left:424px;top:0;width:376px;height:240px;background:#00ff00"></div>
<div id="bl" style="left:0;top:240px;width:424px;height:240px;background:#0000ff"></div>
<div id="br" style="left:424px;top:240px;width:376px;height:240px;background:#ffffff">
 <div id="panel" style="left:100px;top:100px;width:200px;height:100px;background:#808080">
  <div style="left:10px;top:10px;width:20px;height:20px;background:#ffff00"></div></div></div>
<div style="left:0;top:400px;width:100px;height:80px;background:#ff00ff"></div>
</body></html>)";

inline std::string writeFile(const std::string& name, const std::string& text) {
  const std::string path = orva_test::SubDir("pages") + "/" + name;
  std::ofstream(path) << text;
  return path;
}

// A picture of one colour, as a PNG file.
inline std::string writePicture(const std::string& name, uint8_t r, uint8_t g, uint8_t b) {
  const std::string path = orva_test::SubDir("pages") + "/" + name;
  Img24Bit picture;
  if (picture.Alloc(8, 8, false) == 0 && picture.Fill(r, g, b) == 0) picture.Save(path.c_str());
  return path;
}

inline std::string fileUrl(const std::string& path) {
  return "file://" + path;
}

// Accepts TCP connections on loopback and never answers, so a page from it never loads.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 8);
  }
  ~SilentServer() { ::close(fd_); }
  std::string url(const std::string& path = "/slow.html") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

inline void useOffscreenPlatform() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

struct Pixel {
  uint8_t b, g, r;
  bool operator==(const Pixel& o) const { return b == o.b && g == o.g && r == o.r; }
};

inline Pixel pixel(const Img24Bit& image, int x, int y) {
  const uint8_t* p = image.GetLine(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

}  // namespace page_test
