#pragma once
// Reading a request record from the archive text after the request letter. A string whose
// declared length is longer than the bytes left fails before anything is allocated for it, and
// a library version the server does not speak fails before the record is read. Failures throw
// boost::archive::archive_exception ("invalid signature", "unsupported version",
// "input stream error").
#include <string_view>

#include "layout_server/Requests.h"

// Highest archive library version the server reads.
constexpr unsigned kMaxArchiveVersion = 11;

Request_loadTemplate readLoadTemplate(std::string_view archive);
Request_render readRender(std::string_view archive);
Request_hitTest readHitTest(std::string_view archive);
