/*
 * Reads one package file twice, through QSettings and by a plain line scan into a map with
 * lower-case keys, and delivers a value only when both readings agree. The constructor fills the
 * map; lookups then compare against it, while the entry count uses the map alone. The first
 * disagreement is kept as the reason, and from then on each text lookup returns nothing. A caller
 * can therefore go on reading and ask Failed() before it uses the result.
 */
#include "firmware_updater/PackageLookup.h"

#include <set>

#include <QFile>
#include <QTextCodec>

namespace {

std::string lowerAscii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string trimmed(const std::string& s) {
  const char* blanks = " \t\r\n\f\v";
  size_t a = s.find_first_not_of(blanks);
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

// False when bytes are not valid UTF-8.
bool validUtf8(const QByteArray& bytes) {
  QTextCodec::ConverterState state;
  QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
  // A sequence cut off at the end of the file shows up in remainingChars, not in invalidChars.
  return state.invalidChars == 0 && state.remainingChars == 0;
}

// True for the index texts the reader writes: decimal, at least two digits, from 1 upwards.
bool readerIndex(const std::string& digits) {
  if (digits.size() < 2 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  // "100" passes but "002" does not: padding stops at two digits, so the reader would never ask
  // for that key.
  if (digits.size() > 2 && digits[0] == '0') return false;
  return digits != "00";
}

}  // namespace

PackageLookup::PackageLookup(const QString& path) : settings_(path, QSettings::IniFormat) {
  settings_.setIniCodec("UTF-8");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    Refuse("the file cannot be read");
    return;
  }
  QByteArray bytes = file.readAll();
  if (!validUtf8(bytes)) {
    Refuse("the file is not UTF-8 text");
    return;
  }
  if (settings_.status() != QSettings::NoError) {
    Refuse("the settings reader refuses the file");
    return;
  }
  std::string text = bytes.toStdString();
  // With the byte order mark left in place, a "[TOC]" on the first line would not start with '['
  // and its section would be lost.
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::string section;
  size_t at = 0;
  // A last line without a newline is still handled: end becomes text.size(), and at then moves
  // past it and ends the loop.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = trimmed(text.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      section =
          lowerAscii(trimmed(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
      continue;
    }
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = lowerAscii(trimmed(line.substr(0, equals)));
    if (!section.empty()) key = section + "/" + key;
    plain_.emplace(key, trimmed(line.substr(equals + 1)));  // the first one stays
  }
}

void PackageLookup::Refuse(const std::string& why) {
  if (why_.empty()) why_ = why;
}

std::optional<QString> PackageLookup::Text(const QString& key) {
  if (Failed()) return std::nullopt;
  const std::string name = key.toStdString();
  auto plain = plain_.find(lowerAscii(name));
  const bool inSettings = settings_.contains(key);
  if (!inSettings && plain == plain_.end()) return std::nullopt;
  // The map ignores case and QSettings is asked for the exact spelling. A key found by one alone
  // is refused, because treating "binfiles" as a missing BINFILES would silently drop files.
  if (!inSettings || plain == plain_.end()) {
    Refuse("key " + name + " is written in another form");
    return std::nullopt;
  }
  const QVariant value = settings_.value(key);
  const QString text = value.toString();
  // A value with a comma arrives as a list, hence the type check. For a repeated key the map holds
  // the first value, so a different one from QSettings is caught here.
  if (value.type() != QVariant::String || text.toStdString() != plain->second) {
    Refuse("the value of " + name + " is read otherwise than written");
    return std::nullopt;
  }
  return text;
}

int PackageLookup::Integer(const QString& key, int fallback, bool nonNumberIsZero) {
  std::optional<QString> text = Text(key);
  // The fallback also comes back after a refusal, so the caller has to check Failed() to tell it
  // from a missing key.
  if (!text) return fallback;
  bool ok = false;
  int value = text->toInt(&ok);
  if (!ok && !nonNumberIsZero) Refuse("the value of " + key.toStdString() + " is not a number");
  return ok ? value : 0;
}

int PackageLookup::Entries(const QString& section, const QString& prefix,
                           const std::vector<std::string>& fields) const {
  const std::string start = lowerAscii((section + "/" + prefix).toStdString());
  // A set, because the fields of one entry share an index: BIN_01_FNAME and BIN_01_CRC32 count as
  // one. Gaps are not noticed; 01 and 03 give 2.
  std::set<std::string> indexes;
  // The map is sorted, so the keys with this prefix lie next to each other and the loop can stop
  // at the first other key.
  for (auto it = plain_.lower_bound(start);
       it != plain_.end() && it->first.compare(0, start.size(), start) == 0; ++it) {
    const std::string rest = it->first.substr(start.size());
    const size_t underscore = rest.find('_');
    if (underscore == std::string::npos) continue;
    const std::string field = rest.substr(underscore + 1);
    if (!readerIndex(rest.substr(0, underscore))) continue;
    for (const auto& f : fields)
      if (lowerAscii(f) == field) indexes.insert(rest.substr(0, underscore));
  }
  return static_cast<int>(indexes.size());
}
