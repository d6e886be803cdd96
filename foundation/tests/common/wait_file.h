#pragma once
// Files as the channel between a test and the helper processes it starts.
#include <functional>
#include <string>

namespace ftest {

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
// Polls until the file's content satisfies the predicate; false after timeoutMs.
bool WaitForFile(const std::string& path, const std::function<bool(const std::string&)>& done,
                 int timeoutMs = 30000);
// Until the file holds the text somewhere.
bool WaitForText(const std::string& path, const std::string& text, int timeoutMs = 30000);

}  // namespace ftest
