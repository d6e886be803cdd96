#pragma once
// Stand-in for looking up a top-level window by class name ("ZtqTraceWindow"): the program that
// would own the window holds a marker file <runtime>/window/<class> locked for its life; a
// lookup finds the class while that lock is held, so a crashed owner leaves no window behind.
#include <string>

namespace platform {

class WindowMarker {
 public:
  WindowMarker() = default;
  ~WindowMarker();
  WindowMarker(WindowMarker&& other) noexcept;
  WindowMarker& operator=(WindowMarker&& other) noexcept;
  WindowMarker(const WindowMarker&) = delete;
  WindowMarker& operator=(const WindowMarker&) = delete;

  // Announces a window of this class; invalid when the marker cannot be made.
  static WindowMarker Create(const std::string& className);
  bool IsValid() const { return fd_ >= 0; }
  void Close();

 private:
  int fd_ = -1;
};

// True while some process holds a marker of this class.
bool FindWindowClass(const std::string& className);

}  // namespace platform
