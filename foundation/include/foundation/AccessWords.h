#pragma once
// The scanner's access words and write guards, in one table. The defaults are the values the
// firmware expects; a settings file can replace them ("LEVEL1=..." lines, see AccessWords.cpp).
// Every value is registered with the trace masking, so no record ever shows one.
#include <cstdint>
#include <string>

namespace access_words {

enum class Secret {
  Level1,  // "pw" word of access level 1
  Level2,
  Level3,
  Level4,
  EventCounterGuard,  // seven decimal digits before the counter number of "cc"
  FramGuard,          // eight hexadecimal digits after "spw "
  // Store guards of the optical parts, lower-case hexadecimal as the command texts carry them.
  IlluminationStoreGuard,  // four digits: the upper half of a stored illumination level
  ShutterStoreGuard,       // eight digits after the shutter command
  CameraStoreGuard,        // eight digits after the gain or offset command and the channel
};

// The word of an access level 1..4; empty for 0 and every other value.
std::string LevelWord(int32_t level);
std::string Get(Secret which);

// Where the replacing settings are read from: ORVA_ACCESS_WORDS, else
// $XDG_CONFIG_HOME/orva/access-words.ini (else ~/.config/...). Missing file: the defaults.
std::string SettingsPath();

// Reads the settings again (tests change the file).
void Reload();

}  // namespace access_words
