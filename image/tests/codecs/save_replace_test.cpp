// Saves: a refused or failed save leaves an existing file as it was, a good one replaces it whole,
// keeps its permission bits and leaves the links that lead to it, and reaches the disk before it
// takes the old file's place.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "codecs/save_replacing.h"
#include "common/image_test_util.h"
#include "image/Img24Bit.h"
#include "image/Img8Bit.h"
#include "image/ImgCodec_PNG.h"
#include "orva_test/env.h"
#include "orva_test/other_user.h"

using image_test::MakePattern;
using image_test::Picture;
using image_test::ReadFileBytes;
using image_test::WriteFileBytes;

namespace {

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') out.push_back(e->d_name);
  closedir(d);
  return out;
}

// A socket bound at path, left there once its descriptor is closed.
void MakeSocket(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = path.substr(0, slash), name = path.substr(slash + 1);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(name.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, name.c_str(), name.size());
  // Bound by its name in its folder, since the test folder's path may not fit an address.
  const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_LE(0, here);
  ASSERT_LE(0, fd);
  ASSERT_EQ(0, ::chdir(folder.c_str()));
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int back = ::fchdir(here);
  ::close(fd);
  ::close(here);
  ASSERT_EQ(0, bound) << std::strerror(errno);
  ASSERT_EQ(0, back);
}

// Readers for pipes that nobody reads, opened only when a save has waited for one far longer
// than a save takes; End says which were opened.
class LateReaders {
 public:
  LateReaders(const std::string& dir, const std::set<std::string>& pipes) {
    if (pipes.empty()) return;
    waiter_ = std::thread([this, dir, pipes] {
      std::unique_lock<std::mutex> g(lock_);
      if (changed_.wait_for(g, std::chrono::seconds(10), [&] { return ended_; })) return;
      for (const std::string& name : pipes)
        opened_.push_back(::open((dir + "/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    });
  }
  ~LateReaders() {
    for (const int fd : End()) ::close(fd);
  }
  std::vector<int> End() {
    {
      std::lock_guard<std::mutex> g(lock_);
      ended_ = true;
    }
    changed_.notify_all();
    if (waiter_.joinable()) waiter_.join();
    return std::exchange(opened_, {});
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool ended_ = false;
  std::vector<int> opened_;
  std::thread waiter_;
};

TEST(Save, FailedSavesLeaveTheOldFileAndNoTemporary) {
  struct Case {
    const char* name;
    const char* file;
    std::function<int16_t(const std::string&)> save;
  };
  const std::vector<Case> cases = {
      {"24-bit to a TIFF name", "old.tif",
       [](const std::string& p) {
         Img24Bit img;
         img.Alloc(4, 4, false);
         return img.Save(p.c_str());
       }},
      {"empty image as PNG", "old.png", [](const std::string& p) { return Img8Bit().Save(p.c_str()); }},
      {"empty image as BMP", "old.bmp", [](const std::string& p) { return Img8Bit().Save(p.c_str()); }},
      {"empty image through the codec", "old.png",
       [](const std::string& p) {
         ImgCodec_PNG codec;
         Img8Bit empty;
         return codec.SaveFile(p.c_str(), empty);
       }},
  };
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  for (const Case& c : cases) {
    const std::string dir = orva_test::SubDir(std::string("save_") + std::to_string(&c - cases.data()));
    const std::string path = dir + "/" + c.file;
    WriteFileBytes(path, old);
    EXPECT_NE(0, c.save(path)) << c.name;
    EXPECT_EQ(old, ReadFileBytes(path)) << c.name;
    EXPECT_EQ(std::vector<std::string>{c.file}, Names(dir)) << c.name;
  }
}

TEST(Save, AGoodSaveReplacesTheOldFileWhole) {
  const std::string dir = orva_test::SubDir("save_good");
  const std::string path = dir + "/picture.png";
  WriteFileBytes(path, std::vector<uint8_t>(100000, 'x'));
  Img8Bit img;
  MakePattern(img, 16, 8, false, 3);
  ASSERT_EQ(0, img.Save(path.c_str()));
  EXPECT_EQ(std::vector<std::string>{"picture.png"}, Names(dir));
  Img8Bit back;
  ASSERT_EQ(0, back.Load(path.c_str(), false));
  EXPECT_EQ(16, back.GetWidth());
  EXPECT_EQ(img.GetLine(5)[7], back.GetLine(5)[7]);
}

// What a save through a name leaves: one table row per kind of name.
TEST(Save, ReplacedFileKeepsItsModeAndLinksStay) {
  struct Case {
    const char* name;
    // Files ("path mode"), pipes with a reader ("path fifo") or none ("path fifo unread"), sockets
    // ("path socket") and links ("path -> text") made before the save, relative to the folder;
    // one marked "~" is another user's. Of the subfolders, "real" is private, "shared" is sticky
    // and world-writable (as /tmp), "theirs" is so too and the other user's, "sticky" is sticky
    // and writable by its group only, "open" is world-writable and not sticky, "theirsopen" is so
    // too and the other user's, "group" is writable by its group and hands it on (2775).
    std::vector<std::string> before;
    const char* saved;  // the name saved through
    // The file that holds the picture afterwards; null: the save fails.
    const char* replaced;
    mode_t mode;    // its permission bits afterwards
    int error = 0;  // errno of a failed save, where it says why
  };
  const std::vector<Case> cases = {
      {"a private file stays private", {"p.png 0600"}, "p.png", "p.png", 0600},
      {"a group-readable file stays so", {"g.png 0640"}, "g.png", "g.png", 0640},
      {"a new file: what the umask leaves", {}, "n.png", "n.png", 0640},
      {"a link into another folder", {"real/t.png 0600", "l.png -> real/t.png"}, "l.png", "real/t.png", 0600},
      {"a chain of links",
       {"real/t.png 0604", "real/l1.png -> t.png", "l2.png -> real/l1.png"},
       "l2.png",
       "real/t.png",
       0604},
      {"a link to a file not there yet",
       {"real/keep 0600", "d.png -> real/new.png"},
       "d.png",
       "real/new.png",
       0640},
      {"a loop of links", {"a.png -> b.png", "b.png -> a.png"}, "a.png", nullptr, 0, ELOOP},
      // Only a regular file takes a picture: whatever else is at the name is neither written
      // nor waited on, whoever made it and wherever it is.
      {"another group member's pipe with a reader in a group folder",
       {"~group/p.png fifo"},
       "group/p.png",
       nullptr,
       0,
       EINVAL},
      {"our own pipe with a reader", {"p.png fifo"}, "p.png", nullptr, 0, EINVAL},
      {"a pipe nobody reads", {"~group/p.png fifo unread"}, "group/p.png", nullptr, 0, EINVAL},
      {"a link to another group member's pipe",
       {"~group/p.png fifo", "l.png -> group/p.png"},
       "l.png",
       nullptr,
       0,
       EINVAL},
      {"a socket", {"~group/s.png socket"}, "group/s.png", nullptr, 0, EINVAL},
      {"a link to a device", {"dev.png -> /dev/null"}, "dev.png", nullptr, 0, EINVAL},
      // Links in a folder anyone may add names to are followed only when the saver or the
      // folder's owner made them: elsewhere anyone's are.
      {"another user's link in a shared folder",
       {"real/t.png 0600", "~shared/l.png -> ../real/t.png"},
       "shared/l.png",
       nullptr,
       0,
       EACCES},
      {"our own link in a shared folder",
       {"real/t.png 0600", "shared/l.png -> ../real/t.png"},
       "shared/l.png",
       "real/t.png",
       0600},
      {"another user's link in a shared folder of theirs",
       {"real/t.png 0604", "~theirs/l.png -> ../real/t.png"},
       "theirs/l.png",
       "real/t.png",
       0604},
      {"another user's link in a private folder",
       {"real/t.png 0600", "~l.png -> real/t.png"},
       "l.png",
       "real/t.png",
       0600},
      {"a chain whose second link is another user's in a shared folder",
       {"real/t.png 0600", "l.png -> shared/m.png", "~shared/m.png -> ../real/t.png"},
       "l.png",
       nullptr,
       0,
       EACCES},
      {"a chain through a shared folder to a link of another user's in a private one",
       {"real/t.png 0600", "shared/l.png -> ../m.png", "~m.png -> real/t.png"},
       "shared/l.png",
       "real/t.png",
       0600},
      {"a folder on the way that is another user's link in a shared folder",
       {"real/t.png 0600", "~shared/d -> ../real"},
       "shared/d/t.png",
       nullptr,
       0,
       EACCES},
      // So are files there, replaced or written only when the saver or the folder's owner made
      // them; a file's bits are kept only when it is the saver's.
      {"another user's file in a shared folder", {"~shared/t.png 0666"}, "shared/t.png", nullptr, 0, EACCES},
      {"another user's pipe in a shared folder", {"~shared/p.png fifo"}, "shared/p.png", nullptr, 0, EACCES},
      {"another user's file in a shared folder, through our link",
       {"~shared/t.png 0666", "l.png -> shared/t.png"},
       "l.png",
       nullptr,
       0,
       EACCES},
      {"our own file in a shared folder", {"shared/o.png 0604"}, "shared/o.png", "shared/o.png", 0604},
      {"the folder owner's file in a shared folder of theirs",
       {"~theirs/t.png 0666"},
       "theirs/t.png",
       "theirs/t.png",
       0640},
      {"our own file in a shared folder of theirs",
       {"theirs/o.png 0604"},
       "theirs/o.png",
       "theirs/o.png",
       0604},
      {"another user's file in a sticky folder not world-writable",
       {"~sticky/t.png 0666"},
       "sticky/t.png",
       "sticky/t.png",
       0640},
      {"another user's file in a world-writable folder",
       {"~open/t.png 0666"},
       "open/t.png",
       "open/t.png",
       0640},
      {"the folder owner's file in a world-writable folder of theirs",
       {"~theirsopen/t.png 0666"},
       "theirsopen/t.png",
       "theirsopen/t.png",
       0640},
      {"our own file in a world-writable folder of theirs",
       {"theirsopen/o.png 0604"},
       "theirsopen/o.png",
       "theirsopen/o.png",
       0604},
  };
  const std::map<std::string, std::pair<mode_t, uid_t>> folders = {
      {"real", {0700, ::geteuid()}},
      {"shared", {01777, ::geteuid()}},
      {"theirs", {01777, orva_test::kOtherUser}},
      {"sticky", {01770, ::geteuid()}},
      {"open", {0777, ::geteuid()}},
      {"theirsopen", {0777, orva_test::kOtherUser}},
      {"group", {02775, ::geteuid()}}};
  std::vector<std::string> subs = {""};
  for (const auto& f : folders) subs.push_back(f.first + "/");
  std::vector<std::string> notGiven;
  const mode_t oldMask = ::umask(027);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = orva_test::SubDir("links_" + std::to_string(&c - cases.data()));
    std::map<std::string, std::string> links;
    std::set<std::string> files, pipes, unread, sockets;
    bool given = true;  // what is another user's could be given to them
    for (std::string made : c.before) {
      const bool theirs = made[0] == '~';
      if (theirs) made.erase(0, 1);
      const size_t arrow = made.find(" -> "), blank = made.find(' ');
      const std::string name = made.substr(0, blank);
      if (name.find('/') != std::string::npos) {
        const std::string sub = name.substr(0, name.find('/')), folder = dir + "/" + sub;
        ::mkdir(folder.c_str(), 0700);
        ASSERT_EQ(0, ::chmod(folder.c_str(), folders.at(sub).first));
        if (folders.at(sub).second != ::geteuid())
          given &= ::chown(folder.c_str(), folders.at(sub).second, folders.at(sub).second) == 0;
      }
      if (arrow != std::string::npos) {
        links[name] = made.substr(arrow + 4);
        ASSERT_EQ(0, ::symlink(links[name].c_str(), (dir + "/" + name).c_str()));
        if (theirs)
          given &= ::lchown((dir + "/" + name).c_str(), orva_test::kOtherUser, orva_test::kOtherUser) == 0;
      } else {
        const std::string kind = made.substr(blank + 1);
        if (kind.rfind("fifo", 0) == 0) {
          (kind == "fifo" ? pipes : unread).insert(name);
          ASSERT_EQ(0, ::mkfifo((dir + "/" + name).c_str(), 0622));
        } else if (kind == "socket") {
          sockets.insert(name);
          MakeSocket(dir + "/" + name);
        } else {
          files.insert(name);
          WriteFileBytes(dir + "/" + name, {'o', 'l', 'd'});
          ASSERT_EQ(0, ::chmod((dir + "/" + name).c_str(), static_cast<mode_t>(std::stoi(kind, nullptr, 8))));
        }
        if (theirs)
          given &= ::chown((dir + "/" + name).c_str(), orva_test::kOtherUser, orva_test::kOtherUser) == 0;
      }
    }
    if (!given) {
      notGiven.push_back(c.name);
      continue;
    }
    std::set<std::string> namesBefore;
    for (const std::string& sub : subs)
      for (const std::string& n : Names(dir + "/" + sub)) namesBefore.insert(sub + n);
    std::map<std::string, struct stat> statsBefore;
    for (const auto& names : {files, pipes, unread, sockets})
      for (const std::string& name : names)
        ASSERT_EQ(0, ::lstat((dir + "/" + name).c_str(), &statsBefore[name]));
    // A pipe's reader, so that a save that writes into it is not held until one comes.
    std::vector<int> readers;
    for (const std::string& name : pipes)
      readers.push_back(::open((dir + "/" + name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    Img8Bit img;
    MakePattern(img, 8, 4, false, 2);
    // A save held by a pipe nobody reads gets a late reader, so that it fails the row rather
    // than the whole run.
    LateReaders late(dir, unread);
    errno = 0;
    const int16_t result = img.Save((dir + "/" + c.saved).c_str());
    const int error = errno;
    for (const int reader : late.End()) readers.push_back(reader);
    if (!c.replaced) {
      EXPECT_NE(0, result);
      if (c.error) {
        EXPECT_EQ(c.error, error) << std::strerror(error);
      }
    } else {
      ASSERT_EQ(0, result);
      namesBefore.insert(c.replaced);
      struct stat st;
      ASSERT_EQ(0, ::lstat((dir + "/" + c.replaced).c_str(), &st));
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(c.mode, st.st_mode & 0777) << std::oct << (st.st_mode & 0777);
      Img8Bit back;
      EXPECT_EQ(0, back.Load((dir + "/" + c.replaced).c_str(), false));
      EXPECT_EQ(Picture(img), Picture(back));
    }
    // Every file but the replaced one holds what it held, byte for byte, with its owner and bits;
    // nothing was written into a pipe; every link still says what it said; nothing but the
    // replaced file came or went.
    for (const std::string& name : files) {
      if (!c.replaced || name != c.replaced) {
        EXPECT_EQ((std::vector<uint8_t>{'o', 'l', 'd'}), ReadFileBytes(dir + "/" + name)) << name;
      }
    }
    for (const auto& [name, was] : statsBefore) {
      if (c.replaced && name == c.replaced) continue;
      struct stat st;
      ASSERT_EQ(0, ::lstat((dir + "/" + name).c_str(), &st)) << name;
      EXPECT_EQ(was.st_uid, st.st_uid) << name;
      EXPECT_EQ(was.st_mode, st.st_mode) << name << std::oct << " " << st.st_mode;
    }
    for (const int reader : readers) {
      char byte;
      EXPECT_GE(0, ::read(reader, &byte, 1)) << "a save wrote into another user's pipe";
      ::close(reader);
    }
    for (const auto& [name, text] : links) {
      char read[256] = {};
      EXPECT_EQ(static_cast<ssize_t>(text.size()),
                ::readlink((dir + "/" + name).c_str(), read, sizeof read - 1))
          << name;
      EXPECT_EQ(text, read);
    }
    std::set<std::string> namesAfter;
    for (const std::string& sub : subs)
      for (const std::string& n : Names(dir + "/" + sub)) namesAfter.insert(sub + n);
    EXPECT_EQ(namesBefore, namesAfter);
  }
  ::umask(oldMask);
  if (!notGiven.empty())
    GTEST_SKIP() << notGiven.size()
                 << " rows need a process that may give files away, first: " << notGiven[0];
}

// What a save takes beside its target in a folder others write too: names someone made first and
// long target names, up to the longest there is, never make it fail; what others made stays.
TEST(Save, NamesOthersMadeAndLongNamesDoNotFailIt) {
  struct Case {
    const char* name;
    size_t length;    // of the saved file's name
    bool replaces;    // a file of that name is there (mode 0604) before the save
    bool namesTaken;  // another user first made every name this process took for its saves until now
  };
  const Case cases[] = {
      {"names taken beside a new file", 9, false, true},
      {"names taken beside a file replaced", 9, true, true},
      {"a name with room for the suffix only", 244, false, false},
      {"a name one byte too long for the suffix", 245, true, false},
      {"a new file's name of the longest length there is", 255, false, false},
      {"a replaced file's name of the longest length there is", 255, true, false},
  };
  const mode_t oldMask = ::umask(027);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // As the system's temporary folder: anyone may make names in it.
    const std::string dir = orva_test::SubDir("shared_" + std::to_string(&c - cases));
    ASSERT_EQ(0, ::chmod(dir.c_str(), 01777));
    const std::string name = std::string(c.length - 4, 'p') + ".png";
    ASSERT_EQ(c.length, name.size());
    const std::string path = dir + "/" + name;
    if (c.replaces) {
      WriteFileBytes(path, {'o', 'l', 'd'});
      ASSERT_EQ(0, ::chmod(path.c_str(), 0604));
    }
    if (c.namesTaken) {
      const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_LE(0, folder);
      const std::string taken = name + ".tmp." + std::to_string(::getpid()) + ".";
      EXPECT_TRUE(orva_test::AsOtherUser([&] {
        for (int n = 0; n < 300; ++n) {
          const int fd =
              ::openat(folder, (taken + std::to_string(n)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
          if (fd < 0 || ::close(fd) != 0) return false;
        }
        return true;
      }));
      ::close(folder);
    }
    std::set<std::string> namesBefore;
    for (const std::string& n : Names(dir)) namesBefore.insert(n);
    namesBefore.insert(name);

    Img8Bit img;
    MakePattern(img, 8, 4, false, 2);
    const int16_t result = img.Save(path.c_str());
    EXPECT_EQ(0, result);
    if (result != 0) continue;
    struct stat st {};
    ASSERT_EQ(0, ::lstat(path.c_str(), &st));
    EXPECT_EQ(::geteuid(), st.st_uid);
    EXPECT_EQ(c.replaces ? 0604u : 0640u, st.st_mode & 07777) << std::oct << (st.st_mode & 07777);
    Img8Bit back;
    EXPECT_EQ(0, back.Load(path.c_str(), false));
    EXPECT_EQ(Picture(img), Picture(back));
    const std::vector<std::string> after = Names(dir);
    EXPECT_EQ(namesBefore, std::set<std::string>(after.begin(), after.end()));
  }
  ::umask(oldMask);
}

// What a descriptor names, as the kernel spells it.
std::string PathOf(int fd) {
  char text[PATH_MAX] = {};
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), text, sizeof text - 1);
  return n > 0 ? std::string(text, static_cast<size_t>(n)) : "";
}

// What a save asks of the disk, in order: the new file's bytes reach it before the rename puts
// the file in the old one's place, and the folder's entries after the rename. A step that fails
// fails the save; before the rename the old file stays as it was.
TEST(Save, TheNewFileReachesTheDiskBeforeItTakesTheOldOnesPlace) {
  struct Case {
    const char* name;
    const char* failing;  // the step that fails, or ""
    size_t steps;         // how many of file, rename, folder are asked for
    int16_t result;
    bool replaced;
  };
  const Case cases[] = {
      {"every step succeeds", "", 3, 0, true},
      {"the new file cannot be synced", "file", 1, -1, false},
      {"the rename fails", "rename", 2, -1, false},
      {"the folder cannot be synced", "folder", 3, -1, true},
  };
  const std::vector<uint8_t> old = {'o', 'l', 'd'},
                             fresh = {'n', 'e', 'w', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
  const image_detail::ReplaceSteps& system = image_detail::ReplaceSteps::System();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = orva_test::SubDir("durable_" + std::to_string(&c - cases));
    char real[PATH_MAX];
    ASSERT_NE(nullptr, ::realpath(dir.c_str(), real));
    const std::string path = std::string(real) + "/p.png";
    WriteFileBytes(path, old);
    std::vector<std::string> calls;
    std::string temp;
    auto fails = [&](const char* step) {
      if (std::string(c.failing) != step) return false;
      errno = EIO;
      return true;
    };
    image_detail::ReplaceSteps steps;
    steps.syncFile = [&](int fd) {
      struct stat st {};
      ::fstat(fd, &st);
      temp = PathOf(fd);
      calls.push_back("file " + temp + " " + std::to_string(st.st_size));
      return fails("file") ? -1 : system.syncFile(fd);
    };
    steps.rename = [&](const char* from, const char* to) {
      calls.push_back(std::string("rename ") + from + " " + to);
      return fails("rename") ? -1 : system.rename(from, to);
    };
    steps.syncFolder = [&](int fd) {
      calls.push_back("folder " + PathOf(fd));
      return fails("folder") ? -1 : system.syncFolder(fd);
    };
    const int16_t result = image_detail::SaveReplacing(
        path.c_str(),
        [&](FILE* file) {
          return int16_t(std::fwrite(fresh.data(), 1, fresh.size(), file) == fresh.size() ? 0 : 1);
        },
        steps);
    EXPECT_EQ(c.result, result);
    ASSERT_FALSE(temp.empty()) << "the new file was never synced";
    EXPECT_EQ(std::string(real) + "/", temp.substr(0, temp.rfind('/') + 1)) << "written beside the target";
    // Marked as a save's, so that what a crash leaves is told from a user's file.
    const std::string mark = path + ".tmp-";
    EXPECT_EQ(mark, temp.substr(0, mark.size())) << temp;
    EXPECT_EQ(mark.size() + 6, temp.size()) << temp;
    std::vector<std::string> expected = {"file " + temp + " " + std::to_string(fresh.size()),
                                         "rename " + temp + " " + path, std::string("folder ") + real};
    expected.resize(c.steps);
    EXPECT_EQ(expected, calls);
    EXPECT_EQ(c.replaced ? fresh : old, ReadFileBytes(path));
    EXPECT_EQ(std::vector<std::string>{"p.png"}, Names(dir));
  }
}

}  // namespace
