/*
 * Keeps a scanner's persistent values as a map of keys to bytes, mirrored in a small text file.
 * The constructor loads the file once; afterwards reads come from memory, and each Set rewrites
 * the whole file before memory changes. One mutex guards the map and the writing.
 */
#include "sim/state_file.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include <filesystem>

#include "platform/runtime_dir.h"

namespace sim {
namespace {

constexpr char kFirstLine[] = "orva-sim-state 1";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The permitted characters leave out blank and newline, which separate key, value and entries in
// the file.
bool ValidStateKey(const std::string& key) {
  if (key.empty() || key.size() > 64) return false;
  for (char c : key) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// One line per entry: key "a" with the bytes 1F 00 becomes "a 1f00". An empty value leaves just
// the key and its blank, which ParseState reads back as empty.
std::string FormatState(const StateMap& state) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = std::string(kFirstLine) + "\n";
  for (const auto& [key, value] : state) {
    out += key;
    out += ' ';
    for (uint8_t b : value) {
      out += kDigits[b >> 4];
      out += kDigits[b & 15];
    }
    out += '\n';
  }
  return out;
}

// All or nothing: the first bad line rejects the whole text, with its number in the error if the
// caller passed a string. Empty lines are skipped but counted.
std::optional<StateMap> ParseState(const std::string& text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<StateMap> {
    if (error) *error = why;
    return std::nullopt;
  };
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kFirstLine) return fail("not a scanner state file");
  StateMap state;
  size_t number = 1;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    size_t blank = line.find(' ');
    std::string key = line.substr(0, blank);
    // Without a blank, key holds the whole line, so the missing separator is tested as well.
    if (blank == std::string::npos || !ValidStateKey(key))
      return fail("line " + std::to_string(number) + ": bad key");
    std::string hex = line.substr(blank + 1);
    if (hex.size() % 2) return fail("line " + std::to_string(number) + ": odd number of digits");
    std::vector<uint8_t> value;
    value.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
      int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
      if (hi < 0 || lo < 0) return fail("line " + std::to_string(number) + ": not hexadecimal");
      value.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    // emplace leaves an existing key alone and reports it, which exposes duplicates.
    if (!state.emplace(key, std::move(value)).second)
      return fail("line " + std::to_string(number) + ": key given twice");
  }
  return state;
}

StateFile::StateFile(std::string path) : path_(std::move(path)) {
  std::ifstream in(path_, std::ios::binary);
  // A file that cannot be opened, such as that of a new scanner, means an empty state and no load
  // error.
  if (!in) return;
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto parsed = ParseState(buffer.str(), &loadError_);
  if (parsed) {
    state_ = std::move(*parsed);
    return;
  }
  // Keep the damaged file for inspection instead of overwriting what it held.
  std::error_code ec;
  // The state then starts empty with loadError_ set; a failed rename is ignored.
  std::filesystem::rename(path_, path_ + ".bad", ec);
}

std::optional<std::vector<uint8_t>> StateFile::Get(const std::string& key) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = state_.find(key);
  if (it == state_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> StateFile::GetText(const std::string& key) const {
  // Get takes the lock, so it must not be held here: the mutex is not recursive.
  auto v = Get(key);
  if (!v) return std::nullopt;
  return std::string(v->begin(), v->end());
}

bool StateFile::Set(const std::string& key, const std::vector<uint8_t>& value) {
  if (!ValidStateKey(key)) return false;
  std::lock_guard<std::mutex> guard(lock_);
  // The change is made on a copy, so a failed write leaves memory matching the file.
  StateMap next = state_;
  next[key] = value;
  if (!writeLocked(next)) return false;
  state_ = std::move(next);
  return true;
}

bool StateFile::SetText(const std::string& key, const std::string& value) {
  return Set(key, std::vector<uint8_t>(value.begin(), value.end()));
}

// The caller must hold lock_, as the temporary file's name is the same for every write.
bool StateFile::writeLocked(const StateMap& state) {
  std::string tmp = path_ + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << FormatState(state);
    // Buffered data may fail only when flushed, so the stream is checked again afterwards.
    out.flush();
    if (!out) return false;
  }
  std::error_code ec;
  // The stream is closed by now. Renaming a finished file over the old one keeps a half-written
  // state from taking its place.
  std::filesystem::rename(tmp, path_, ec);
  return !ec;
}

std::string StatePathForSerial(const std::string& serial) {
  return platform::RuntimeObjectPath("sim", serial + ".state");
}

}  // namespace sim
