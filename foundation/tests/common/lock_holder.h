#pragma once
// A helper process that creates and locks a DeviceLock and holds it until killed (see
// device_lock_helper.cpp); its status line tells whether the name was usable and locked.
#include <signal.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "orva_test/env.h"
#include "platform/process.h"
#include "wait_file.h"

namespace ftest {

class LockHolder {
 public:
  LockHolder(const std::string& name, const std::string& tag)
      : status_(orva_test::SubDir("status") + "/" + tag) {
    const auto rc = platform::Process::Create(
        {orva_test::BinPath("foundation_device_lock_helper"), name, status_}, process_);
    EXPECT_TRUE(process_) << "cannot start the helper: " << static_cast<int>(rc);
    EXPECT_TRUE(WaitForText(status_, "\n")) << "helper gave no status";
  }
  ~LockHolder() { Kill(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  std::string Status() const { return ReadFile(status_); }
  void Kill() {
    if (!process_) return;
    ::kill(process_->Id(), SIGKILL);
    process_->Wait(-1);
    process_.reset();
  }

 private:
  std::string status_;
  std::unique_ptr<platform::Process> process_;
};

}  // namespace ftest
