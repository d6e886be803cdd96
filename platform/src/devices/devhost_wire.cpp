/*
 * Converts device host messages between the Message structure and a flat byte form. Encode writes
 * the fixed fields, then the texts with 16-bit lengths, then two data blocks with 32-bit lengths;
 * Decode reads them back in exactly that order, so a change to one must be matched in the other.
 * Decode checks each length before using it and returns either a complete message or nothing, with
 * a reason if the caller asked for one. The rules of the individual types are tested last, on the
 * decoded fields.
 */
#include "platform/devhost_wire.h"

#include <cstring>

#include "platform/runtime_dir.h"

namespace platform::devwire {
namespace {

// A new message type must be listed here too, or Decode refuses it as unknown.
bool knownType(uint16_t t) {
  switch (static_cast<Type>(t)) {
    case Type::kEnumerate:
    case Type::kSubscribe:
    case Type::kOpen:
    case Type::kClose:
    case Type::kMapBuffer:
    case Type::kUnmapBuffer:
    case Type::kIoctl:
    case Type::kCancel:
    case Type::kControl:
    case Type::kEnumerateReply:
    case Type::kSubscribeReply:
    case Type::kInterfaceEvent:
    case Type::kPowerEvent:
    case Type::kOpenReply:
    case Type::kCloseReply:
    case Type::kComplete:
    case Type::kAccepted:
    case Type::kControlReply:
      return true;
  }
  return false;
}

// Appends values to out in host byte order without padding, so the layout is set solely by the
// order of calls.
class Writer {
 public:
  void u16(uint16_t v) { raw(&v, 2); }
  void u32(uint32_t v) { raw(&v, 4); }
  void u64(uint64_t v) { raw(&v, 8); }
  void raw(const void* p, size_t n) {
    // The wire is little-endian, as this host is.
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  }
  std::vector<uint8_t> out;
};

// Reads forward through bytes it does not own, which must outlive it. pos_ never passes n_, and a
// failed read moves nothing.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool u16(uint16_t* v) { return raw(v, 2); }
  bool u32(uint32_t* v) { return raw(v, 4); }
  bool u64(uint64_t* v) { return raw(v, 8); }
  bool raw(void* dst, size_t n) {
    // Subtracting avoids the overflow that pos_ + n could have. With 10 bytes and pos_ at 8,
    // asking for 4 fails because 4 > 2.
    if (n > n_ - pos_) return false;
    // An empty vector may give a null dst, which memcpy must not receive even for zero bytes.
    if (n) std::memcpy(dst, p_ + pos_, n);
    pos_ += n;
    return true;
  }
  size_t left() const { return n_ - pos_; }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

// Always returns false, so a check can record its reason and leave in one statement; error may be
// null.
bool fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

bool readBlob(Reader& r, std::vector<uint8_t>* out, std::string* error) {
  uint32_t n;
  if (!r.u32(&n)) return fail(error, "truncated data length");
  // Tested before resizing, so a false length near 4 GB causes no allocation.
  if (n > r.left()) return fail(error, "data length beyond the message");
  out->resize(n);
  return r.raw(out->data(), n);
}

// Field rules of each type that the daemon and the client rely on.
bool validate(const Message& m, std::string* error) {
  switch (m.type) {
    case Type::kEnumerate:
    case Type::kOpen:
      if (m.texts.size() != 1) return fail(error, "expects one text");
      break;
    case Type::kSubscribe:
      if (m.code != 1 && m.code != 2) return fail(error, "unknown subscription kind");
      // Only kind 1 must name a class; kind 2 is accepted with any texts.
      if (m.code == 1 && m.texts.size() != 1) return fail(error, "expects the class");
      break;
    case Type::kIoctl:
      // arg1 and arg2 are the input and output lengths, and arg3 is the shared buffer id, 0
      // meaning the output travels inside the message.
      if (m.data.size() != m.arg1) return fail(error, "input length differs from its bytes");
      if (m.arg3 == 0 && m.arg2 > kInlineLimit) return fail(error, "inline output over the limit");
      // data2 carries the initial output bytes for codes whose driver reads them. It may be
      // absent, but if present it must fill the output: with arg2 at 512, only 0 or 512 bytes
      // pass.
      if (!m.data2.empty() && m.data2.size() != m.arg2) return fail(error, "output source of the wrong size");
      break;
    case Type::kMapBuffer:
      // Id 0 is refused because an ioctl uses it to mean no shared buffer.
      if (m.arg3 == 0 || m.value == 0) return fail(error, "buffer without id or size");
      break;
    case Type::kInterfaceEvent:
      if (m.texts.size() != 2) return fail(error, "expects class and path");
      break;
    case Type::kControl:
      if (m.texts.empty()) return fail(error, "empty control command");
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

std::string SocketPath() {
  return RuntimeSubDir("devhost") + "/devhost.sock";
}

std::vector<uint8_t> Encode(const Message& m) {
  Writer w;
  w.u32(kMagic);
  w.u16(static_cast<uint16_t>(m.type));
  w.u16(m.flags);
  w.u64(m.id);
  w.u64(m.handle);
  w.u32(m.code);
  w.u32(m.status);
  w.u64(m.value);
  w.u32(m.arg1);
  w.u32(m.arg2);
  w.u32(m.arg3);
  w.u32(m.arg4);
  // Counts and lengths are narrowed to their wire width here, so the message must already be
  // within the limits that Decode applies.
  w.u16(static_cast<uint16_t>(m.texts.size()));
  for (const auto& t : m.texts) {
    w.u16(static_cast<uint16_t>(t.size()));
    w.raw(t.data(), t.size());
  }
  w.u32(static_cast<uint32_t>(m.data.size()));
  w.raw(m.data.data(), m.data.size());
  w.u32(static_cast<uint32_t>(m.data2.size()));
  w.raw(m.data2.data(), m.data2.size());
  // A member of a local object is not moved implicitly on return; without std::move the whole
  // buffer would be copied.
  return std::move(w.out);
}

std::optional<Message> Decode(const uint8_t* bytes, size_t length, std::string* error) {
  if (!bytes || length < kHeaderSize) {
    fail(error, "shorter than the header");
    return std::nullopt;
  }
  if (length > kMaxMessage) {
    fail(error, "longer than a message may be");
    return std::nullopt;
  }
  Reader r(bytes, length);
  Message m;
  uint32_t magic;
  uint16_t type;
  // Results of the reads down to arg4 go unchecked: they take 56 bytes in all and rely on the
  // kHeaderSize test above.
  r.u32(&magic);
  r.u16(&type);
  if (magic != kMagic) {
    fail(error, "bad magic");
    return std::nullopt;
  }
  if (!knownType(type)) {
    fail(error, "unknown message type");
    return std::nullopt;
  }
  m.type = static_cast<Type>(type);
  r.u16(&m.flags);
  r.u64(&m.id);
  r.u64(&m.handle);
  r.u32(&m.code);
  r.u32(&m.status);
  r.u64(&m.value);
  r.u32(&m.arg1);
  r.u32(&m.arg2);
  r.u32(&m.arg3);
  r.u32(&m.arg4);
  uint16_t count;
  if (!r.u16(&count)) {
    fail(error, "truncated text count");
    return std::nullopt;
  }
  if (count > kMaxTexts) {
    fail(error, "too many texts");
    return std::nullopt;
  }
  m.texts.resize(count);
  for (auto& t : m.texts) {
    uint16_t n;
    // The order matters: n is set only if its read succeeded. Once it is within the remaining
    // bytes, the raw read below cannot fail.
    if (!r.u16(&n) || n > kMaxTextLength || n > r.left()) {
      fail(error, "bad text length");
      return std::nullopt;
    }
    t.resize(n);
    r.raw(t.data(), n);
  }
  if (!readBlob(r, &m.data, error) || !readBlob(r, &m.data2, error)) return std::nullopt;
  // The message must fill its bytes exactly; leftovers mean the two sides disagree about the
  // layout.
  if (r.left() != 0) {
    fail(error, "bytes after the message");
    return std::nullopt;
  }
  if (!validate(m, error)) return std::nullopt;
  return m;
}

}  // namespace platform::devwire
