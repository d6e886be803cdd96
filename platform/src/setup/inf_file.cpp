/*
 * Parses INF text into sections of key and value lines and answers lookups without regard to case.
 * The text goes through splitLines, which joins continued lines and drops comments, then through a
 * pass that splits keys from values and gathers the strings section, and last through a pass that
 * replaces %token% references. Two passes are needed because the strings section may stand after
 * the lines that use it. Section names are stored in lower case, while keys keep their spelling
 * and are lowered at each comparison.
 */
#include "platform/inf_file.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace platform {

namespace {

std::string lower(std::string s) {
  // The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
  // 0x7F can be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

struct RawLine {
  // The number is that of the first physical line when several were joined, so messages point to
  // where the entry starts.
  std::string text;
  size_t number;
};

// Joins continued lines and drops comments (a ';' outside quotes).
bool splitLines(const std::string& text, std::vector<RawLine>* lines, std::string* error) {
  std::string current;
  size_t startNumber = 1, number = 0;
  bool continuing = false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    ++number;
    if (!continuing) startNumber = number;
    std::string kept;
    // Quote state starts afresh on each physical line, so a quote left open doesn't protect a ';'
    // on the next one.
    bool quoted = false;
    for (char c : line) {
      if (c == '"') quoted = !quoted;
      if (c == ';' && !quoted) break;
      if (c == '\0') {
        *error = "line " + std::to_string(number) + ": NUL byte";
        return false;
      }
      kept += c;
    }
    std::string t = trim(kept);
    // Tested after comment and blanks are gone, so a backslash followed by a comment still
    // continues the line. Blanks before the backslash stay: "A = 1, \" and then "2" become "A = 1,
    // 2".
    continuing = !t.empty() && t.back() == '\\';
    if (continuing) t.pop_back();
    current += t;
    if (!continuing) {
      if (!trim(current).empty()) lines->push_back({trim(current), startNumber});
      current.clear();
    }
  }
  // Keeps the text of a last line that ends in a continuation with nothing after it.
  if (!trim(current).empty()) lines->push_back({trim(current), startNumber});
  return true;
}

// Splits at commas outside quotes; quotes are removed ("" inside quotes is one quote).
bool splitValues(const std::string& text, std::vector<std::string>* values) {
  // The text a, "b, ""c""", gives three values: a, then b, "c" and then an empty one after the
  // last comma. Empty text gives one empty value, not none. Blanks at the ends are trimmed even
  // when they stood inside quotes.
  std::string current;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
        current += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == ',' && !quoted) {
      values->push_back(trim(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (quoted) return false;
  values->push_back(trim(current));
  return true;
}

// Replaces %token% by the [Strings] text; %% is a percent sign; unknown tokens stay as written.
std::string substitute(const std::string& text, const std::map<std::string, std::string>& strings) {
  // Runs once from left to right and doesn't scan inserted text again, so a string that holds %x%
  // itself can't cause endless expansion.
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    size_t end = text.find('%', i + 1);
    // A percent sign without a partner is kept, along with all that follows it.
    if (end == std::string::npos) {
      out += text.substr(i);
      break;
    }
    std::string token = text.substr(i + 1, end - i - 1);
    if (token.empty()) {
      out += '%';
    } else {
      auto it = strings.find(lower(token));
      out += it != strings.end() ? it->second : text.substr(i, end - i + 1);
    }
    i = end;
  }
  return out;
}

}  // namespace

std::optional<InfFile> InfFile::Parse(const std::string& text, std::string* error) {
  auto fail = [&](const std::string& reason) -> std::optional<InfFile> {
    if (error) *error = reason;
    return std::nullopt;
  };
  if (text.size() > kMaxSize) return fail("file larger than " + std::to_string(kMaxSize) + " bytes");
  std::vector<RawLine> lines;
  std::string why;
  if (!splitLines(text, &lines, &why)) return fail(why);

  // First pass: sections and raw lines; the [Strings] section is read before any substitution.
  struct Pending {
    std::string section;
    std::string key;
    std::vector<std::string> values;
    size_t number;
  };
  std::vector<Pending> pending;
  std::map<std::string, std::string> strings;
  std::string section;
  InfFile inf;
  for (const RawLine& l : lines) {
    if (l.text.front() == '[') {
      size_t close = l.text.find(']');
      // Refuses a missing bracket, "[]" and text after the bracket; a comment there has already
      // been dropped.
      if (close == std::string::npos || close == 1 || !trim(l.text.substr(close + 1)).empty())
        return fail("line " + std::to_string(l.number) + ": malformed section header");
      section = lower(trim(l.text.substr(1, close - 1)));
      inf.sections_[section];  // an empty section still exists
      continue;
    }
    if (section.empty()) return fail("line " + std::to_string(l.number) + ": text before the first section");
    Pending p{section, "", {}, l.number};
    // The first '=' outside quotes ends the key, so "a=b" = c has the key a=b. Without one, the
    // whole line is values and the key stays empty.
    size_t eq = std::string::npos;
    bool quoted = false;
    for (size_t i = 0; i < l.text.size(); ++i) {
      if (l.text[i] == '"') quoted = !quoted;
      if (l.text[i] == '=' && !quoted) {
        eq = i;
        break;
      }
    }
    std::string rest = l.text;
    if (eq != std::string::npos) {
      std::vector<std::string> keyParts;
      // splitValues strips the quotes from the key; an unquoted comma would make two parts and is
      // refused.
      if (!splitValues(l.text.substr(0, eq), &keyParts) || keyParts.size() != 1 || keyParts[0].empty())
        return fail("line " + std::to_string(l.number) + ": malformed key");
      p.key = keyParts[0];
      rest = l.text.substr(eq + 1);
    }
    if (!splitValues(rest, &p.values)) return fail("line " + std::to_string(l.number) + ": unclosed quote");
    // Only the first value is kept, so a text with commas must be quoted. A later definition of
    // the same token replaces the earlier one.
    if (section == "strings" && !p.key.empty()) strings[lower(p.key)] = p.values.empty() ? "" : p.values[0];
    pending.push_back(std::move(p));
  }

  // Values were split before this step, so a comma inside a replacement text doesn't create
  // another value. Lines of a section that appears twice are gathered under one name in file
  // order.
  for (Pending& p : pending) {
    InfLine line;
    line.key = substitute(p.key, strings);
    line.number = p.number;
    for (const std::string& v : p.values) line.values.push_back(substitute(v, strings));
    inf.sections_[p.section].push_back(std::move(line));
  }
  return inf;
}

std::optional<InfFile> InfFile::Load(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot open " + path;
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  // The last block is usually short and makes read fail, but gcount still tells how many bytes
  // came, so the tail isn't lost.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<size_t>(in.gcount()));
    // Checked after each block, so reading a huge file stops soon after the limit.
    if (text.size() > kMaxSize) {
      if (error) *error = path + ": file larger than " + std::to_string(kMaxSize) + " bytes";
      return std::nullopt;
    }
  }
  std::string why;
  auto inf = Parse(text, &why);
  if (!inf && error) *error = path + ": " + why;
  return inf;
}

bool InfFile::HasSection(const std::string& section) const {
  return sections_.count(lower(section)) != 0;
}

const std::vector<InfLine>& InfFile::Lines(const std::string& section) const {
  // Gives a missing section something lasting to refer to; otherwise the reference points into
  // this object and must not outlive it.
  static const std::vector<InfLine> kNone;
  auto it = sections_.find(lower(section));
  return it == sections_.end() ? kNone : it->second;
}

// The first matching line decides. An absent key gives nullopt, while a key without values gives
// an empty string.
std::optional<std::string> InfFile::Value(const std::string& section, const std::string& key) const {
  for (const InfLine& l : Lines(section)) {
    if (lower(l.key) == lower(key)) return l.values.empty() ? std::string() : l.values[0];
  }
  return std::nullopt;
}

// Unlike Value, this takes all matching lines: "K = a, b" and a later "K = c" give a, b, c.
std::vector<std::string> InfFile::Values(const std::string& section, const std::string& key) const {
  std::vector<std::string> out;
  for (const InfLine& l : Lines(section)) {
    if (lower(l.key) == lower(key)) out.insert(out.end(), l.values.begin(), l.values.end());
  }
  return out;
}

}  // namespace platform
