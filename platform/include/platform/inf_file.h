#pragma once
// Driver package description files (".inf"): sections of "key = value, value" lines, ';'
// comments, quoted values, '\' line continuation and %token% texts from the [Strings] section.
// Section and key names compare without regard to case. Parsing meets outside bytes: a file
// over the size limit or with a malformed line is refused with the line number.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct InfLine {
  std::string key;                  // empty for a line without '='
  std::vector<std::string> values;  // %token% texts replaced, quotes removed
  size_t number = 0;                // line number in the file, from 1
};

class InfFile {
 public:
  static constexpr size_t kMaxSize = 1024 * 1024;

  // nullopt with the reason in *error (when given).
  static std::optional<InfFile> Parse(const std::string& text, std::string* error = nullptr);
  static std::optional<InfFile> Load(const std::string& path, std::string* error = nullptr);

  bool HasSection(const std::string& section) const;
  // The section's lines in file order (several sections of one name are joined); empty when absent.
  const std::vector<InfLine>& Lines(const std::string& section) const;
  // The first value of the first line with that key, or nullopt.
  std::optional<std::string> Value(const std::string& section, const std::string& key) const;
  // Every value of every line with that key, in order.
  std::vector<std::string> Values(const std::string& section, const std::string& key) const;

 private:
  std::map<std::string, std::vector<InfLine>> sections_;  // lower-case names
};

}  // namespace platform
