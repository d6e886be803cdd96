/*
 * Works out which files a device's selected driver package would copy, and where to, without
 * copying anything. CallClassInstaller loads the package's INF file, walks the CopyFiles entries
 * of the install section and resolves each target folder through DestinationDirs. The resulting
 * source and target pairs go into the caller's FileQueue, which Scan then hands to a callback one
 * by one.
 */
#include <strings.h>

#include "platform/inf_file.h"
#include "platform/known_folders.h"
#include "setup_internal.h"

namespace platform::setup {

namespace {

constexpr uint32_t kSectionNotFound = 0xE0000102;
constexpr int kDefaultDirId = 11;

// A destination folder by its directory identifier and optional subfolder; the subfolder may not
// climb out of it.
bool destination(int dirId, const std::string& subdir, std::string* path) {
  std::string windows;
  if (!GetKnownFolderPath(KnownFolder::Windows, &windows)) return false;
  switch (dirId) {
    case 10:
      *path = windows;
      break;
    case 11:
      *path = windows + "/system32";
      break;
    case 12:
      *path = windows + "/system32/drivers";
      break;
    default:
      return false;
  }
  std::string part;
  // Runs one step past the end so that the last part is handled too. Subfolder "a\.\b/c" under id
  // 10 gives the Windows folder plus "/a/b/c". On failure *path may already be partly built.
  for (size_t i = 0; i <= subdir.size(); ++i) {
    if (i == subdir.size() || subdir[i] == '\\' || subdir[i] == '/') {
      if (part == "..") return false;
      if (!part.empty() && part != ".") *path += "/" + part;
      part.clear();
    } else {
      part += subdir[i];
    }
  }
  return true;
}

bool parseDirId(const std::string& text, int* id) {
  // Six digits at most keep std::stoi within range, and the digit check rules out signs and
  // spaces.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *id = std::stoi(text);
  return true;
}

// The folder of one copy section: its own DestinationDirs line, else DefaultDestDir, else 11.
bool sectionDestination(const InfFile& inf, const std::string& section, std::string* path) {
  // An empty section name goes straight to DefaultDestDir. A matching line with a bad identifier
  // fails and does not fall back to the next choice.
  for (const std::string& key : {section, std::string("DefaultDestDir")}) {
    if (key.empty()) continue;
    for (const InfLine& l : inf.Lines("DestinationDirs")) {
      if (::strcasecmp(l.key.c_str(), key.c_str()) != 0) continue;
      int id = 0;
      if (l.values.empty() || !parseDirId(l.values[0], &id)) return false;
      return destination(id, l.values.size() > 1 ? l.values[1] : "", path);
    }
  }
  return destination(kDefaultDirId, "", path);
}

// For "/x.inf" this gives an empty string, which still works because callers add "/" before the
// file name.
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

std::unique_ptr<FileQueue> FileQueue::Open() {
  return std::unique_ptr<FileQueue>(new FileQueue());
}

uint32_t FileQueue::Scan(uint32_t flags, const ScanCallback& callback, uint32_t* result) const {
  if (flags != kSpqScanUseCallback || !callback) return syserr::kInvalidParameter;
  uint32_t last = 0;
  for (const Copy& c : copies_) {
    // A nonzero answer stops the scan and is passed on through result; the scan itself still
    // succeeds.
    last = callback(c);
    if (last != 0) break;
  }
  if (result) *result = last;
  return syserr::kSuccess;
}

uint32_t DeviceInfoSet::CallClassInstaller(uint32_t function, const DeviceInfoData& device) {
  DeviceEntry* e = impl_->Find(device);
  if (!e) return syserr::kInvalidParameter;
  if (function != kDifInstallDeviceFiles) return syserr::kNotSupported;
  if (!e->selected) return error::kNoDriverSelected;
  // This system only ever asks for the files of a package; it never installs one.
  if (!(e->params.flags & kDiNoVcp) || !e->params.fileQueue) return syserr::kNotSupported;
  const DriverInfoDetail& d = e->selected->detail;
  auto inf = InfFile::Load(d.infFileName);
  if (!inf) return syserr::kFileNotFound;
  if (!inf->HasSection(d.sectionName)) return kSectionNotFound;
  // Collected here first, so an error halfway through the INF leaves the caller's queue unchanged.
  std::vector<FileQueue::Copy> copies;
  std::string sourceDir = folderOf(d.infFileName);
  for (const std::string& item : inf->Values(d.sectionName, "CopyFiles")) {
    if (item.empty()) continue;
    // "@name" lists a single file directly, without a copy section, so only the default
    // destination applies.
    if (item.front() == '@') {
      std::string name = item.substr(1), dir;
      if (!IsPlainFileName(name) || !sectionDestination(*inf, "", &dir)) return syserr::kInvalidParameter;
      copies.push_back({sourceDir + "/" + name, dir + "/" + name});
      continue;
    }
    if (!inf->HasSection(item)) return kSectionNotFound;
    std::string dir;
    if (!sectionDestination(*inf, item, &dir)) return syserr::kInvalidParameter;
    for (const InfLine& l : inf->Lines(item)) {
      if (!l.key.empty() || l.values.empty()) return syserr::kInvalidParameter;
      std::string target = l.values[0];
      // The target comes first: values "a.sys" and "b.sys" copy b.sys from the INF's folder to
      // a.sys. A missing or blank source means both names are the same.
      std::string source = l.values.size() > 1 && !l.values[1].empty() ? l.values[1] : target;
      if (!IsPlainFileName(target) || !IsPlainFileName(source)) return syserr::kInvalidParameter;
      copies.push_back({sourceDir + "/" + source, dir + "/" + target});
    }
  }
  for (auto& c : copies) e->params.fileQueue->Add(std::move(c));
  return syserr::kSuccess;
}

}  // namespace platform::setup
