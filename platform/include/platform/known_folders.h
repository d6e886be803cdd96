#pragma once
// The system folders that settings files are searched in, mapped to XDG folders:
//   UserAppData   $XDG_CONFIG_HOME, else $HOME/.config
//   CommonAppData the first folder of $XDG_CONFIG_DIRS, else /etc/xdg
//   Windows       $ORVA_WINDOWS_DIR, else the first folder of $XDG_DATA_DIRS plus "/orva",
//                 else /usr/local/share/orva
// Paths come without a trailing separator; the folders need not exist.
#include <string>

namespace platform {

enum class KnownFolder { UserAppData, CommonAppData, Windows };

// False when the folder cannot be told (for example no HOME for UserAppData).
bool GetKnownFolderPath(KnownFolder folder, std::string* path);

}  // namespace platform
