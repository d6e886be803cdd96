#pragma once
// The client side of `orva-devhost ctl ...`: sends the words to the daemon of the runtime folder.
#include <string>
#include <vector>

namespace devhost_daemon {

// 0 on success, 1 when the daemon refused (the text says why), 2 when no daemon answers.
int SendControl(const std::vector<std::string>& words, std::string* text);

}  // namespace devhost_daemon
