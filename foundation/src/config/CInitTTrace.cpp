/*
 * Sets up a TraceChannel from an INI file and opens it. The constructors and ConfigureChannel()
 * all end in Configure(), which finds the file, reads the host and the category's filter mask, and
 * passes them with the name and connect text to channel.Open(). A missing or unreadable file does
 * not stop this: the channel is then opened with host "." and the caller's default mask. Text is
 * narrow while it is worked on and widened again for Open().
 */
#include "foundation/CInitTTrace.h"

#include <atomic>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "foundation/TraceText.h"
#include "platform/known_folders.h"
#include "platform/module_path.h"

namespace {

constexpr const char* kIniName = "TTrace.ini";
constexpr const char* kSdkModule = "Orvanta.dll";

std::atomic<bool> g_foundReported{false};

bool IsRegularFile(const std::string& path) {
  // The error_code overload returns false on a failed lookup instead of throwing.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The first "TTrace.ini" of the five places; empty when there is none.
std::string FindIni() {
  // Order is priority: the executable's folder, the SDK module's, user data, common data, then
  // Windows. A folder that cannot be determined is left out.
  std::vector<std::string> candidates;
  const std::string exe = platform::GetExecutablePath();
  if (!exe.empty()) candidates.push_back(JoinPath(platform::DirectoryOf(exe), kIniName));
  const std::string sdk = trace_detail::ToUtf8(trace_detail::ToUtf16(GetSdkModuleDirectory()));
  if (!sdk.empty()) candidates.push_back(JoinPath(sdk, kIniName));
  std::string folder;
  if (platform::GetKnownFolderPath(platform::KnownFolder::UserAppData, &folder))
    candidates.push_back(JoinPath(JoinPath(folder, "Velmora"), kIniName));
  if (platform::GetKnownFolderPath(platform::KnownFolder::CommonAppData, &folder))
    candidates.push_back(JoinPath(JoinPath(folder, "Velmora"), kIniName));
  if (platform::GetKnownFolderPath(platform::KnownFolder::Windows, &folder))
    candidates.push_back(JoinPath(folder, kIniName));
  for (const std::string& c : candidates)
    if (IsRegularFile(c)) return c;
  return {};
}

// A FILTER counts only as a whole decimal number from 0 to 255 (blanks around it aside).
std::optional<uint8_t> ParseFilter(const std::string& value) {
  size_t begin = value.find_first_not_of(" \t");
  size_t end = value.find_last_not_of(" \t");
  if (begin == std::string::npos) return std::nullopt;
  const std::string digits = value.substr(begin, end - begin + 1);
  // " 12 " gives 12 and "007" gives 7, while "-1", "256" and "0255" are refused. The
  // three-character limit also keeps v at 999 or less, so it cannot overflow.
  if (digits.size() > 3) return std::nullopt;
  unsigned v = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 255) return std::nullopt;
  return static_cast<uint8_t>(v);
}

void Configure(const std::string& iniLocation, TraceChannel& channel, const std::string& category,
               const std::string& name, const std::string& connectText, uint8_t defaultMask) {
  // An explicit location is used alone: if it is not a regular file, no search is made and the
  // defaults apply.
  const std::string path = iniLocation.empty() ? FindIni() : (IsRegularFile(iniLocation) ? iniLocation : "");
  std::string host = ".";
  uint8_t mask = defaultMask;
  if (!path.empty()) {
    // exchange() returns the old flag, so a single call in the process reports the found file even
    // when several threads configure channels at once.
    if (!g_foundReported.exchange(true)) {
      TraceChannel report("CInitTTrace", 255);
      report.PrintAlways("INI file was found: %s", path.c_str());
    }
    try {
      boost::property_tree::ptree ini;
      // read_ini throws on a file it cannot open or parse, which leaves host and mask at their
      // defaults.
      boost::property_tree::ini_parser::read_ini(path, ini);
      host = ini.get<std::string>("GENERAL.HOST", ".");
      // A missing or refused FILTER keeps defaultMask. For category "Net" the key is FILTER in
      // section [Net].
      if (auto filter = ini.get_optional<std::string>(category + ".FILTER"))
        if (auto parsed = ParseFilter(*filter)) mask = *parsed;
    } catch (const std::exception& e) {
      TraceChannel report("CInitTTrace", 255);
      report.Error("Error reading ini file: %s", e.what());
    }
  } else {
    TraceChannel report("CInitTTrace", 255);
    const std::wstring file = trace_detail::Widen(kIniName);
    report.PrintAlwaysW(L"INI file was not found: %ls", file.c_str());
  }
  // A HOST key that is present but blank yields an empty string, not the fallback given to get().
  if (host.empty()) host = ".";
  const std::wstring wideName =
      trace_detail::FromUtf16(trace_detail::FromUtf8(name.empty() ? category : name));
  const std::wstring wideHost = trace_detail::FromUtf16(trace_detail::FromUtf8(host));
  const std::wstring wideConnect = trace_detail::FromUtf16(trace_detail::FromUtf8(connectText));
  channel.Open(wideName.c_str(), mask, wideHost.c_str(), wideConnect.c_str());
}

std::string Narrow(const std::wstring& text) {
  return trace_detail::ToUtf8(trace_detail::ToUtf16(text));
}

}  // namespace

// The empty location passed on makes Configure() search for the file.
CInitTTrace::CInitTTrace(TraceChannel& channel, const std::string& category, const std::string& name,
                         const std::string& connectText, uint8_t defaultMask)
    : CInitTTrace(std::wstring(), channel, trace_detail::Widen(category), trace_detail::Widen(name),
                  trace_detail::Widen(connectText), defaultMask) {}

CInitTTrace::CInitTTrace(const std::wstring& iniLocation, TraceChannel& channel, const std::wstring& category,
                         const std::wstring& name, const std::wstring& connectText, uint8_t defaultMask) {
  Configure(Narrow(iniLocation), channel, Narrow(category), Narrow(name), Narrow(connectText), defaultMask);
}

void CInitTTrace::ConfigureChannel(TraceChannel& channel, const std::string& category,
                                   const std::string& name, const std::string& connectText,
                                   uint8_t defaultMask) {
  CInitTTrace init(channel, category, name, connectText, defaultMask);
}

std::wstring GetSdkModuleDirectory() {
  static std::mutex lock;
  static std::string modulePath;  // remembered once the module is found
  std::lock_guard<std::mutex> g(lock);
  // Only a found module is remembered. While the lookup fails, the executable's folder is returned
  // and the next call looks again, so a module loaded later is still picked up.
  if (modulePath.empty()) modulePath = platform::GetLoadedModulePath(kSdkModule);
  const std::string path = modulePath.empty() ? platform::GetExecutablePath() : modulePath;
  if (path.empty()) return {};
  return trace_detail::FromUtf16(trace_detail::FromUtf8(platform::DirectoryOf(path)));
}
