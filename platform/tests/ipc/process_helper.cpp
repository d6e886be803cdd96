// Test helper: writes its arguments and its open descriptors above 2 to the file named by its
// first argument, then exits with the code in its second argument (after sleeping, if a third
// argument gives milliseconds).
#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) return 100;
  std::vector<int> open;  // listed before the output file adds one
  if (DIR* d = opendir("/proc/self/fd")) {
    int self = dirfd(d);
    while (dirent* e = readdir(d)) {
      int fd = std::atoi(e->d_name);
      if (e->d_name[0] != '.' && fd > 2 && fd != self) open.push_back(fd);
    }
    closedir(d);
  }
  {
    std::ofstream out(argv[1]);
    for (int i = 1; i < argc; ++i) out << "arg " << argv[i] << "\n";
    for (int fd : open) out << "fd " << fd << "\n";
  }
  if (argc > 3) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
  return std::atoi(argv[2]);
}
