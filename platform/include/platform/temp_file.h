#pragma once
// A new file beside another one under a name nobody else holds: the first half of replacing a
// file whole (write the new one, then rename it over the old) in a folder others may write too.
#include <string>

namespace platform {

class TempFileBeside {
 public:
  // Creates the file in target's folder, exclusively (a name that exists already, a link
  // included, is never opened), with mode less the umask. Its name is target's own followed by
  // ".tmp-" and six random letters or digits ("save" in place of target's name when that leaves no
  // room). Valid() is false and errno says why when no file could be made.
  TempFileBeside(const std::string& target, unsigned mode);
  // Closes the descriptor it still holds and removes the file unless Keep() was called; errno is
  // left as it was.
  ~TempFileBeside();
  TempFileBeside(const TempFileBeside&) = delete;
  TempFileBeside& operator=(const TempFileBeside&) = delete;

  bool Valid() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  int Fd() const { return fd_; }
  // Hands the descriptor over: the caller closes it from now on.
  int ReleaseFd();
  // The file has been renamed away: its name may be someone else's now, so it stays.
  void Keep() { remove_ = false; }

 private:
  std::string path_;
  int fd_ = -1;
  bool remove_ = false;
};

}  // namespace platform
