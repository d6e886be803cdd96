#pragma once
// One client's layout: a template loaded with its parameters, rendered into a display-sized
// bitmap, and the element under a touch position. Failures throw std::invalid_argument,
// std::range_error or std::runtime_error, whose text goes back to the client.
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string>

class Img24Bit;

struct LayoutPoint {
  int32_t x = 0;
  int32_t y = 0;
};

struct LayoutSize {
  int32_t width = 0;
  int32_t height = 0;
};

class ILayoutRenderer {
 public:
  using Params = std::map<std::string, std::string>;

  // Null for a load that succeeded, else its failure.
  using LoadDone = std::function<void(std::exception_ptr failure)>;

  virtual ~ILayoutRenderer() = default;
  virtual void loadTemplate(const std::string& url, const Params* params, int32_t timeout) = 0;
  // A load that the caller does not wait for: done runs once when it ended, perhaps before this
  // returns. This form waits for the load itself.
  virtual void startLoadTemplate(const std::string& url, const Params* params, int32_t timeout,
                                 LoadDone done) {
    try {
      loadTemplate(url, params, timeout);
    } catch (const std::exception&) {
      done(std::current_exception());
      return;
    }
    done(nullptr);
  }
  // Back to an empty page for the peer's next client: nothing of the last client's template
  // stays or runs. False when that could not be made sure of: the page then serves no one else.
  virtual bool clear() { return false; }
  virtual void render(Img24Bit* image, const Params* params) = 0;
  virtual void hitTest(std::string& identifier, const LayoutPoint* touchPos, const LayoutSize* bitmap,
                       const Params* params) = 0;
};
