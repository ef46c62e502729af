// What an assistant is told about the media library: a paragraph for the server's
// instructions and the nine tool descriptors.
#pragma once

#include <string_view>

#include "desktop-kit/src/mcp/protocol.h"

namespace kit {

// Appended, after one space, to the instructions of a server that offers the library.
std::string_view library_instructions();

// A new array of the nine descriptors, list_media first and add_media last; the
// same every time.
McpJson library_tool_list();

}  // namespace kit
