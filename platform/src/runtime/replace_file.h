#pragma once
// Replaces a file's whole content at once (temporary file, then rename), so a reader never meets a
// half-written file. Internal to the platform layer.
#include <string>

namespace platform {

enum class ReplaceResult { kOk, kWriteFailed, kRenameFailed };

// mode applies to a new file; durable also flushes the content to disk before the rename. On
// failure errno tells why and no temporary file is left.
ReplaceResult ReplaceFileContent(const std::string& path, const std::string& text, unsigned mode,
                                 bool durable);

}  // namespace platform
