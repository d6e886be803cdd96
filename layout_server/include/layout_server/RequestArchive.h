#pragma once
// Reading a request record from the archive text after the request letter. The text is walked
// once before the archive library sees it, so that a declared string length longer than the
// bytes left, or a library version the server does not speak, fails before anything is
// allocated. Failures throw boost::archive::archive_exception ("invalid signature",
// "unsupported version", "input stream error").
#include <string_view>

#include "layout_server/Requests.h"

// Highest archive library version the server reads.
constexpr unsigned kMaxArchiveVersion = 11;

Request_loadTemplate readLoadTemplate(std::string_view archive);
Request_render readRender(std::string_view archive);
Request_hitTest readHitTest(std::string_view archive);
