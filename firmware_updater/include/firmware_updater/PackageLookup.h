#pragma once
// Values of a package file as the GUI library's INI settings reader gives them, each checked
// against a plain reading of the same line, so that a package is never read otherwise than its
// author wrote it.
//
// The plain reading: UTF-8 text; "[name]" starts a section; "key=value" with both sides trimmed;
// ';' or '#' at the start of a line makes it a comment; keys compared without regard to case;
// the first of two equal keys counts; the value exactly as written. Wherever the settings reader
// disagrees (a comma turning the value into a list, ';' cutting it short, quotes or backslash
// escapes, a key in another case, a key given twice, invalid UTF-8), the lookup fails.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QSettings>
#include <QString>

class PackageLookup {
 public:
  // Opens path as INI settings (UTF-8) and reads its text once.
  explicit PackageLookup(const QString& path);

  // The value of "section/key", empty when the key is missing or the readers disagree.
  std::optional<QString> Text(const QString& key);
  // An integer value: missing gives fallback; a value that is no number gives 0 when
  // nonNumberIsZero, else fails the lookup.
  int Integer(const QString& key, int fallback, bool nonNumberIsZero);
  // How many file entries "section/<prefix><index>_<field>" the file holds: the distinct indexes
  // (written as the reader writes them) that have at least one of the fields.
  int Entries(const QString& section, const QString& prefix, const std::vector<std::string>& fields) const;

  // Fails the lookup for a reason of the caller's; the first reason stays.
  void Refuse(const std::string& why);
  bool Failed() const { return !why_.empty(); }
  const std::string& Why() const { return why_; }

 private:
  QSettings settings_;
  std::map<std::string, std::string> plain_;  // lower-case "section/key" -> first value
  std::string why_;
};
