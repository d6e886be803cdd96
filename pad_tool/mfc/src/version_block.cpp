// The version block's layout: building one, and finding a value in one.
#include <QString>
#include <cstring>

#include "mfc/version.h"

namespace afx_version {
namespace {

// Writes the low byte first, over two bytes that must already exist in the buffer.
void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v & 0xFF);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Alignment counts from the start of the buffer, where the root node begins.
void align4(std::vector<uint8_t>& out) {
  while (out.size() % 4) out.push_back(0);
}

std::vector<uint8_t> textValue(const std::u16string& text) {
  std::vector<uint8_t> bytes;
  for (char16_t c : text + u'\0') {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

// Writes a node as six header bytes, its key with a terminator, its value and then its children,
// each part starting on a four-byte boundary. The length includes the children and the padding
// between them, but not padding after the node. A text node with key "A" and value "B" takes 6 + 4
// bytes, 2 of padding and 4 of value: its length is 16 and its value length 2.
void serialize(const Node& node, std::vector<uint8_t>& out) {
  size_t start = out.size();
  // The header is only reserved here, because the length is not known until the children are
  // written.
  out.resize(start + 6, 0);
  for (char16_t c : node.key + u'\0') {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  align4(out);
  out.insert(out.end(), node.value.begin(), node.value.end());
  for (const Node& child : node.children) {
    align4(out);
    serialize(child, out);
  }
  put16(out, start, static_cast<uint16_t>(out.size() - start));
  // A text value is counted in 16-bit units with its terminator, a binary one in bytes. parse
  // reverses this by the type field.
  put16(out, start + 2, static_cast<uint16_t>(node.text ? node.value.size() / 2 : node.value.size()));
  put16(out, start + 4, node.text ? 1 : 0);
}

}  // namespace

std::vector<uint8_t> Serialize(const Node& root) {
  std::vector<uint8_t> out;
  serialize(root, out);
  align4(out);
  return out;
}

// Builds the tree in memory: the strings lie in a table under StringFileInfo, and the optional
// translation lies under VarFileInfo.
Node StandardBlock(uint16_t language, uint16_t codePage, const Strings& strings, bool withTranslation) {
  Node table;
  // The key is language and code page as four hex digits each: 0x0409 and 0x04b0 give "040904b0".
  // The assignment copies the characters before the temporary string is gone.
  table.key = reinterpret_cast<const char16_t*>(QString::asprintf("%04x%04x", language, codePage).utf16());
  for (const auto& s : strings) table.children.push_back(Node{s.first, true, textValue(s.second), {}});
  Node root{u"VS_VERSION_INFO", false, {}, {Node{u"StringFileInfo", true, {}, {table}}}};
  if (withTranslation) {
    Node translation{u"Translation", false, {}, {}};
    // The value is four bytes, language first, so the same pair is stored as 09 04 b0 04.
    for (uint16_t v : {language, codePage}) {
      translation.value.push_back(static_cast<uint8_t>(v & 0xFF));
      translation.value.push_back(static_cast<uint8_t>(v >> 8));
    }
    root.children.push_back(Node{u"VarFileInfo", true, {}, {translation}});
  }
  return root;
}

}  // namespace afx_version

namespace {

struct Found {
  const uint8_t* value = nullptr;
  UINT length = 0;
  bool ok = false;
};

uint16_t get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Keys match without regard to case, and the length is compared first so that a mere prefix does
// not match.
bool sameKey(const uint8_t* key, size_t units, const std::u16string& want) {
  if (units != want.size()) return false;
  for (size_t i = 0; i < units; ++i)
    if (QChar(get16(key + 2 * i)).toLower() != QChar(want[i]).toLower()) return false;
  return true;
}

// One node within [node, end): its key, value and children, each checked against its bounds.
struct Parsed {
  const uint8_t* keyStart;
  size_t keyUnits;
  const uint8_t* value;
  UINT valueLength;
  size_t valueBytes;
  const uint8_t* childrenStart;
  const uint8_t* end;
};

// Reads one node and checks that its length, key and value stay within the limit. The fields are
// complete only when it returns true. Padding is measured from the block's base, as it was when
// written, and not from the node.
bool parse(const uint8_t* base, const uint8_t* node, const uint8_t* limit, Parsed* p) {
  if (limit - node < 6) return false;
  uint16_t length = get16(node), valueLength = get16(node + 2), type = get16(node + 4);
  if (length < 6 || length > limit - node) return false;
  p->end = node + length;
  p->keyStart = node + 6;
  const uint8_t* q = p->keyStart;
  while (q + 2 <= p->end && get16(q)) q += 2;
  // The search for the terminator can also stop at the node's end, which means that the key is not
  // terminated.
  if (q + 2 > p->end) return false;
  p->keyUnits = static_cast<size_t>(q - p->keyStart) / 2;
  q += 2;
  while ((q - base) % 4) ++q;
  // A text length of 5 units covers 10 bytes; the bounds check needs bytes.
  p->valueBytes = type == 1 ? 2u * valueLength : valueLength;
  if (q > p->end || p->valueBytes > static_cast<size_t>(p->end - q)) return false;
  p->value = q;
  p->valueLength = valueLength;
  q += p->valueBytes;
  while ((q - base) % 4) ++q;
  // Padding after the last value can step past the node's end. The start is then set to the end,
  // which means no children.
  p->childrenStart = q < p->end ? q : p->end;
  return true;
}

}  // namespace

// Follows a path such as \StringFileInfo\040904b0\ProductName one key at a time from the root. The
// result points into the caller's block, so it is valid only as long as that block. An empty path
// or a lone backslash gives the root's own value.
BOOL VerQueryValue(LPCVOID block, LPCTSTR subBlock, LPVOID* value, PUINT length) {
  if (!block || !subBlock || !value || !length) return FALSE;
  const auto* base = static_cast<const uint8_t*>(block);
  Parsed node;
  // No buffer size is passed in, so the block's own length is the limit, and the caller's memory
  // must hold that much.
  if (!parse(base, base, base + get16(base), &node)) return FALSE;
  std::u16string path(subBlock);
  size_t at = 0;
  while (at < path.size()) {
    if (path[at] == u'\\') {
      // Separators are skipped one by one, so leading, doubled and trailing ones make no
      // difference.
      ++at;
      continue;
    }
    size_t next = path.find(u'\\', at);
    std::u16string key = path.substr(at, next == std::u16string::npos ? std::u16string::npos : next - at);
    at = next == std::u16string::npos ? path.size() : next;
    bool found = false;
    for (const uint8_t* child = node.childrenStart; child < node.end;) {
      Parsed c;
      // A malformed node met before the match ends the whole query, since the place of its next
      // sibling cannot be known.
      if (!parse(base, child, node.end, &c)) return FALSE;
      if (sameKey(c.keyStart, c.keyUnits, key)) {
        node = c;
        found = true;
        break;
      }
      // The next sibling starts at the next four-byte boundary. A parsed node has at least 6
      // bytes, so the loop always moves on.
      child = c.end;
      while ((child - base) % 4 && child < node.end) ++child;
    }
    if (!found) return FALSE;
  }
  *value = const_cast<uint8_t*>(node.value);
  *length = node.valueLength;
  return TRUE;
}
