#pragma once
// Trace configuration: the level mask and host a channel gets, from "TTrace.ini" (GENERAL.HOST,
// <category>.FILTER), searched beside the program, beside the SDK module, in the per-user and
// common "Velmora" application-data folders and in the Windows folder.
#include <cstdint>
#include <string>

#include "foundation/TraceChannel.h"

class CInitTTrace {
 public:
  // Does the whole work in the constructor; callers build a temporary.
  CInitTTrace(TraceChannel& channel, const std::string& category, const std::string& name,
              const std::string& connectText, uint8_t defaultMask);
  // iniLocation: the path of an INI file to use; empty selects the search.
  CInitTTrace(const std::wstring& iniLocation, TraceChannel& channel, const std::wstring& category,
              const std::wstring& name, const std::wstring& connectText, uint8_t defaultMask);

  // Front end the other modules call; same as the narrow constructor.
  static void ConfigureChannel(TraceChannel& channel, const std::string& category, const std::string& name,
                               const std::string& connectText, uint8_t defaultMask);
};

// Folder (with trailing separator) of the loaded SDK module, else of the executable; empty when the
// file name cannot be read.
std::wstring GetSdkModuleDirectory();
