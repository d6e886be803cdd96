#pragma once
// Copies of a package's files, each written from the one reading whose CRC-32 was checked, into a
// folder only this process's user may enter, and removed with the object. The update programs
// the copies: a file that changes after its check is never programmed.
#include <string>

#include <QTemporaryDir>

#include "firmware_updater/FirmwarePackage.h"

class CheckedFiles {
 public:
  CheckedFiles();
  CheckedFiles(const CheckedFiles&) = delete;
  CheckedFiles& operator=(const CheckedFiles&) = delete;

  // Reads the entry's file once into a copy: true, with the copy's path in *copy, when the file
  // opens, its CRC-32 matches and the copy is complete; otherwise no copy is left.
  bool Take(const FirmwareFileEntry& entry, std::string* copy);

 private:
  QTemporaryDir folder_;
  int taken_ = 0;
};
