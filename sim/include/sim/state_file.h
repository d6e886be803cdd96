#pragma once
// Non-volatile state of one scanner: named byte blocks kept in a file of the runtime folder,
// so that they survive unplugging and devhost restarts. Writes replace the file atomically.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

using StateMap = std::map<std::string, std::vector<uint8_t>>;

// The text form: a first line "orva-sim-state 1", then one "<key> <hex bytes>" line per block.
// Keys are 1 to 64 characters of [A-Za-z0-9._-].
std::string FormatState(const StateMap& state);
std::optional<StateMap> ParseState(const std::string& text, std::string* error);
bool ValidStateKey(const std::string& key);

class StateFile {
 public:
  // Reads path when it exists. A damaged file is kept beside as <path>.bad and the state starts
  // empty; LoadError() tells why.
  explicit StateFile(std::string path);

  std::optional<std::vector<uint8_t>> Get(const std::string& key) const;
  std::optional<std::string> GetText(const std::string& key) const;
  // Stores and writes the file; false (state unchanged) when the key is invalid or the write fails.
  bool Set(const std::string& key, const std::vector<uint8_t>& value);
  bool SetText(const std::string& key, const std::string& value);

  const std::string& path() const { return path_; }
  const std::string& LoadError() const { return loadError_; }

 private:
  bool writeLocked(const StateMap& state);
  std::string path_;
  std::string loadError_;
  mutable std::mutex lock_;
  StateMap state_;
};

// <runtime>/sim/<serial>.state
std::string StatePathForSerial(const std::string& serial);

}  // namespace sim
