// Replacing a file whole through a new file beside it: names that others made in a shared folder,
// long names and a second thread never make a replacement fail or mix two contents.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "orva_test/env.h"
#include "orva_test/other_user.h"
#include "runtime/replace_file.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every entry of a folder: a file as its content, a link as "-> " and its text.
std::map<std::string, std::string> Entries(const std::string& dir) {
  std::map<std::string, std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    char link[4096];
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
    out[name] = n >= 0 ? "-> " + std::string(link, static_cast<size_t>(n)) : ReadAll(path);
  }
  ::closedir(d);
  return out;
}

// A folder anyone may write, as the system's temporary folder is; open as a descriptor, through
// which another user reaches it.
struct SharedFolder {
  std::string path;
  int fd;
  explicit SharedFolder(const std::string& name) : path(orva_test::SubDir(name)) {
    ::chmod(path.c_str(), 01777);
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~SharedFolder() { ::close(fd); }
};

bool MakeFile(int dir, const std::string& name, const std::string& text) {
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

TEST(ReplaceFile, NamesOthersMadeAndLongNamesDoNotStopIt) {
  struct Case {
    const char* name;
    size_t length;  // of the target's name
    // What another user makes in the folder first (its descriptor, and the name a replacement of
    // the target by this process took for its new file until now).
    std::function<bool(int, const std::string&)> before;
  };
  const std::vector<Case> cases = {
      {"a file another user made at the name this process would take", 8,
       [](int dir, const std::string& taken) { return MakeFile(dir, taken, "theirs"); }},
      {"a link another user made there, to a file of ours", 8,
       [](int dir, const std::string& taken) { return ::symlinkat("ours", dir, taken.c_str()) == 0; }},
      {"a name with room for the suffix only", 244, {}},
      {"a name one byte too long for the suffix", 245, {}},
      {"a name of the longest length there is", 255, {}},
  };
  const mode_t oldMask = ::umask(027);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SharedFolder folder("shared_" + std::to_string(&c - cases.data()));
    const std::string name = "s" + std::string(c.length - 6, 'x') + ".conf";
    ASSERT_EQ(c.length, name.size());
    const std::string path = folder.path + "/" + name;
    std::ofstream(folder.path + "/ours") << "ours";
    std::ofstream(path) << "old";
    const std::string taken = name + ".tmp." + std::to_string(::getpid());
    if (c.before) {
      ASSERT_TRUE(orva_test::AsOtherUser([&] { return c.before(folder.fd, taken); }));
    }
    std::map<std::string, std::string> entries = Entries(folder.path);

    const platform::ReplaceResult result = platform::ReplaceFileContent(path, "new content", 0666, true);
    EXPECT_EQ(platform::ReplaceResult::kOk, result) << std::strerror(errno);
    if (result != platform::ReplaceResult::kOk) continue;
    struct stat st {};
    ASSERT_EQ(0, ::lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(::geteuid(), st.st_uid) << "the file is ours";
    EXPECT_EQ(0640u, st.st_mode & 07777) << std::oct << (st.st_mode & 07777);
    // What the other user made stays as it was; nothing but the new content came.
    entries[name] = "new content";
    EXPECT_EQ(entries, Entries(folder.path));
  }
  ::umask(oldMask);
}

// Two threads replacing one file over and over while a third reads it: each replacement succeeds
// and the reader only ever sees one whole content.
TEST(ReplaceFile, TwoThreadsReplacingOneFileEachWriteItWhole) {
  const std::string path = orva_test::SubDir("threads") + "/status";
  const std::string texts[] = {std::string(64 * 1024, 'a'), std::string(64 * 1024, 'b')};
  ASSERT_EQ(platform::ReplaceResult::kOk, platform::ReplaceFileContent(path, texts[0], 0600, false));
  std::atomic<int> failed{0}, mixed{0};
  std::atomic<bool> writing{true};
  std::thread reader([&] {
    while (writing) {
      const std::string seen = ReadAll(path);
      if (seen != texts[0] && seen != texts[1]) ++mixed;
    }
  });
  std::vector<std::thread> writers;
  for (const std::string& text : texts)
    writers.emplace_back([&] {
      for (int i = 0; i < 300; ++i)
        if (platform::ReplaceFileContent(path, text, 0600, false) != platform::ReplaceResult::kOk) ++failed;
    });
  for (std::thread& w : writers) w.join();
  writing = false;
  reader.join();
  EXPECT_EQ(0, failed.load());
  EXPECT_EQ(0, mixed.load());
  EXPECT_EQ(std::vector<std::string>{"status"}, [&] {
    std::vector<std::string> names;
    for (const auto& [n, text] : Entries(orva_test::SubDir("threads"))) names.push_back(n);
    return names;
  }());
}

}  // namespace
