#pragma once
// Texts that must never reach a trace (the scanner's access words and guards). Every record is
// searched for them before it is sent; each occurrence goes out as "****".
#include <string>

namespace trace_secrets {

// Registers a secret (an empty text is ignored). Replacing a setting's value: register the new one.
void Register(const std::string& secret);
void Unregister(const std::string& secret);
// The text with every registered secret masked.
std::u16string Mask(const std::u16string& text);

}  // namespace trace_secrets
