#pragma once
// What someone else who shares a folder with the test can do there.
#include <functional>

namespace orva_test {

// The user AsOtherUser acts as when this process may change its user (uid and gid 65534).
constexpr unsigned kOtherUser = 65534;

// Runs act in a forked child as kOtherUser when this process may change its user, else as this
// user. The test's folders are private to it, so act reaches a shared folder through a descriptor
// opened before the call (openat, symlinkat). True when act returned true.
bool AsOtherUser(const std::function<bool()>& act);

}  // namespace orva_test
