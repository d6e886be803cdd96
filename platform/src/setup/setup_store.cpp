/*
 * Keeps driver packages as INF files and each device's properties and driver values as one .node
 * text file below the runtime directory. A node is written as two sections of name=type:data
 * lines, with text escaped and binary data in hex so that a value never spans lines, and the
 * parser must mirror that form exactly. Loading and storing derive the file path from the instance
 * identifier in the same way. It also turns device interface paths into such identifiers.
 */
#include "platform/setup_store.h"

#include <strings.h>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/runtime_dir.h"
#include "runtime/replace_file.h"
#include "setup/setup_internal.h"

namespace platform::setup {

namespace {

// Largest node text, in bytes, that ParseDeviceNode accepts.
constexpr size_t kMaxNodeFile = 256 * 1024;

struct TypeName {
  uint32_t type;
  const char* name;
};
// Used in both directions, by typeName when writing and by ParseDeviceNode when reading. The names
// are part of the stored format, so changing one makes existing nodes unreadable.
const TypeName kTypeNames[] = {{kRegSz, "sz"},
                               {kRegExpandSz, "expand_sz"},
                               {kRegMultiSz, "multi_sz"},
                               {kRegDword, "dword"},
                               {kRegBinary, "binary"}};

const char* typeName(uint32_t type) {
  for (const auto& t : kTypeNames)
    if (t.type == type) return t.name;
  return nullptr;
}

// Control bytes, '%' and (in names) '=' become %XX, so each value stays on one line.
std::string escape(const std::string& s, bool name) {
  // As a name, "A=5%" becomes "A%3D5%25"; as a value it becomes "A=5%25", since the parser splits
  // at the first '=' and later ones do no harm. Bytes from 0x80 up pass unchanged.
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that the shift below gives an index from 0 to 15 for high bytes too.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F || c == '%' || (name && c == '=')) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Takes both cases, because escape writes upper-case digits and hexBytes lower-case ones.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool unescape(const std::string& s, std::string* out) {
  out->clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      *out += s[i];
      continue;
    }
    // Both digits must exist: in "ab%4" the sign is at 2, and 2 + 2 reaches the size 4, so the
    // text is refused.
    if (i + 2 >= s.size()) return false;
    // For "%3D" the digits are 3 and 13, giving 3 * 16 + 13 = 61, the '=' sign.
    int h = hexDigit(s[i + 1]), l = hexDigit(s[i + 2]);
    if (h < 0 || l < 0) return false;
    *out += static_cast<char>(h * 16 + l);
    i += 2;
  }
  return true;
}

std::string hexBytes(const std::string& data) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : data) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

bool fromHex(const std::string& text, std::string* data) {
  // Two digits make one byte, so an odd length can't be right. Empty text is accepted as empty
  // data.
  if (text.size() % 2) return false;
  data->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int h = hexDigit(text[i]), l = hexDigit(text[i + 1]);
    if (h < 0 || l < 0) return false;
    *data += static_cast<char>(h * 16 + l);
  }
  return true;
}

void formatKey(std::ostringstream& out, const char* section, const RegistryKey& key) {
  out << '[' << section << "]\n";
  for (const auto& [name, value] : key) {
    const char* type = typeName(value.type);
    // A value whose type has no name in the table is left out of the text, so it won't come back
    // on loading.
    if (!type) continue;
    out << escape(name, true) << '=' << type << ':';
    if (value.type == kRegBinary || value.type == kRegDword)
      out << hexBytes(value.data);
    else
      out << escape(value.data, false);
    out << '\n';
  }
}

}  // namespace

bool IsPlainFileName(const std::string& name) {
  // NUL is refused because a path passed on as a C string would end there and name another file.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

namespace {

bool writeAtomically(const std::string& path, const std::string& text) {
  // Mode 0600 leaves the file to its owner; any result other than kOk counts as failure.
  return ReplaceFileContent(path, text, 0600, true) == ReplaceResult::kOk;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool CaseLess::operator()(const std::string& a, const std::string& b) const {
  // Names that differ only in case are equivalent in this order, so a map using it holds them as
  // one key.
  return ::strcasecmp(a.c_str(), b.c_str()) < 0;
}

// Puts a NUL between items and none after the last: {"a", "b"} is stored as 3 bytes. An empty list
// and a list of one empty item give the same empty data.
RegistryValue RegistryValue::MultiText(const std::vector<std::string>& items) {
  RegistryValue v{kRegMultiSz, {}};
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) v.data += '\0';
    v.data += items[i];
  }
  return v;
}

RegistryValue RegistryValue::Dword(uint32_t value) {
  RegistryValue v{kRegDword, std::string(4, '\0')};
  // Lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; ++i) v.data[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return v;
}

std::string InfDirectory() {
  RuntimeSubDir("setup");
  return RuntimeSubDir("setup/inf");
}

std::optional<std::string> InfPath(const std::string& infName) {
  if (!IsPlainFileName(infName)) return std::nullopt;
  return InfDirectory() + "/" + infName;
}

bool InstallDriverPackage(const std::string& infName, const std::string& text) {
  auto path = InfPath(infName);
  return path && writeAtomically(*path, text);
}

// Leaves the file untouched when it already holds exactly this text; a missing, unreadable or
// different file is written anew.
bool EnsureDriverPackage(const std::string& infName, const std::string& text) {
  auto path = InfPath(infName);
  if (!path) return false;
  std::ifstream in(*path, std::ios::binary);
  if (in && std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) == text)
    return true;
  return writeAtomically(*path, text);
}

std::optional<std::string> InstanceIdFromInterfacePath(const std::string& path) {
  const std::string prefix = "\\\\?\\";
  if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  std::string rest = path.substr(prefix.size());
  // enumerator # hardware part # instance part # {class}
  size_t a = rest.find('#');
  size_t b = a == std::string::npos ? a : rest.find('#', a + 1);
  // Searched from the end, because the instance part may contain '#' itself.
  size_t c = rest.rfind("#{");
  // Requires all three parts to be non-empty. With only one part before the class, b and c fall on
  // the same '#', which c <= b catches.
  if (a == std::string::npos || b == std::string::npos || c == std::string::npos || c <= b || a == 0 ||
      b == a + 1 || c == b + 1 || rest.back() != '}')
    return std::nullopt;
  std::string instance = rest.substr(b + 1, c - b - 1);
  if (instance.find('\0') != std::string::npos) return std::nullopt;
  for (char& ch : instance)
    if (ch == '#') ch = '\\';
  return upper(rest.substr(0, a)) + "\\" + upper(rest.substr(a + 1, b - a - 1)) + "\\" + instance;
}

std::string FormatDeviceNode(const DeviceNode& node) {
  std::ostringstream out;
  formatKey(out, "Properties", node.properties);
  formatKey(out, "Driver", node.driverKey);
  return out.str();
}

// One bad line fails the whole node, so callers never get part of it. Empty text is a valid node
// without values.
std::optional<DeviceNode> ParseDeviceNode(const std::string& text, std::string* error) {
  auto fail = [&](size_t line, const std::string& why) -> std::optional<DeviceNode> {
    if (error) *error = "line " + std::to_string(line) + ": " + why;
    return std::nullopt;
  };
  if (text.size() > kMaxNodeFile) return fail(0, "file too large");
  DeviceNode node;
  // Points to the map of the section being read; null until the first header.
  RegistryKey* key = nullptr;
  std::istringstream in(text);
  std::string line;
  size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    if (line == "[Properties]") {
      key = &node.properties;
      continue;
    }
    if (line == "[Driver]") {
      key = &node.driverKey;
      continue;
    }
    if (!key) return fail(number, "value outside a section");
    // The first '=' ends the name, since escape encodes any other in it, and the first ':' after
    // that ends the type. "A=sz:b:c" therefore has the data "b:c".
    size_t eq = line.find('='), colon = eq == std::string::npos ? eq : line.find(':', eq);
    if (eq == std::string::npos || colon == std::string::npos || eq == 0)
      return fail(number, "malformed value");
    std::string name, data;
    if (!unescape(line.substr(0, eq), &name)) return fail(number, "malformed name");
    std::string type = line.substr(eq + 1, colon - eq - 1), raw = line.substr(colon + 1);
    RegistryValue value;
    bool known = false;
    for (const auto& t : kTypeNames) {
      if (type == t.name) {
        value.type = t.type;
        known = true;
      }
    }
    if (!known) return fail(number, "unknown type " + type);
    // Has to choose hex or escaped text by the same types as formatKey.
    bool ok =
        value.type == kRegBinary || value.type == kRegDword ? fromHex(raw, &data) : unescape(raw, &data);
    // A number must be exactly four bytes, as Dword makes it.
    if (!ok || (value.type == kRegDword && data.size() != 4)) return fail(number, "malformed data");
    value.data = std::move(data);
    (*key)[name] = std::move(value);
  }
  return node;
}

std::optional<DeviceNode> LoadDeviceNode(const std::string& instanceId, std::string* error) {
  std::string path = RuntimeObjectPath("setup/enum", instanceId) + ".node";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "no device node " + instanceId;
    return std::nullopt;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string why;
  auto node = ParseDeviceNode(text, &why);
  // Adds the path to the parser's message, which knows only line numbers.
  if (!node && error) *error = path + ": " + why;
  return node;
}

bool StoreDeviceNode(const std::string& instanceId, const DeviceNode& node) {
  RuntimeSubDir("setup");
  RuntimeSubDir("setup/enum");
  return writeAtomically(RuntimeObjectPath("setup/enum", instanceId) + ".node", FormatDeviceNode(node));
}

}  // namespace platform::setup
