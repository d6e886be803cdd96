/*
 * Keeps a lock-guarded, process-wide list of secrets and replaces each occurrence in trace text
 * with four asterisks. Secrets are widened by the same functions as printed text, so the two
 * compare equal.
 */
#include "foundation/TraceSecrets.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "foundation/TraceText.h"

namespace trace_secrets {
namespace {

struct Registry {
  std::mutex lock;
  std::vector<std::u16string> secrets;
};

Registry& registry() {
  static Registry* r = new Registry;  // outlives the static channels that close at exit
  return *r;
}

}  // namespace

void Register(const std::string& secret) {
  // An empty secret would match at every position, and Mask would never finish, as each
  // replacement adds four characters.
  if (secret.empty()) return;
  const std::u16string wide = trace_detail::ToUtf16(trace_detail::Widen(secret));
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  if (std::find(r.secrets.begin(), r.secrets.end(), wide) == r.secrets.end()) r.secrets.push_back(wide);
  // Longest first, so a secret that contains another is masked whole.
  std::sort(r.secrets.begin(), r.secrets.end(),
            [](const std::u16string& a, const std::u16string& b) { return a.size() > b.size(); });
}

// Registrations are not counted: one call removes a secret however often it was registered.
void Unregister(const std::string& secret) {
  const std::u16string wide = trace_detail::ToUtf16(trace_detail::Widen(secret));
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  r.secrets.erase(std::remove(r.secrets.begin(), r.secrets.end(), wide), r.secrets.end());
}

std::u16string Mask(const std::u16string& text) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.lock);
  if (r.secrets.empty()) return text;
  std::u16string out = text;
  for (const std::u16string& secret : r.secrets) {
    // The search resumes after the asterisks, so a secret that itself consists of asterisks cannot
    // match its own replacement.
    for (size_t at = out.find(secret); at != std::u16string::npos; at = out.find(secret, at + 4))
      out.replace(at, secret.size(), u"****");
  }
  return out;
}

}  // namespace trace_secrets
