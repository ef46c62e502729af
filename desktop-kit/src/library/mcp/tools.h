// The media library's nine MCP tools: argument reading, the tools themselves and
// the hooks a server description takes to offer them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop-kit/src/library/item.h"
#include "desktop-kit/src/mcp/protocol.h"

namespace kit {

// The answer of one library tool, or nothing when `name` is not one of the nine
// (compared exactly); then nothing has been read or touched.
std::optional<ToolResult> run_library_tool(std::string_view name, const McpJson& arguments);

// The hooks that join the library to a server: its instructions, its descriptors
// and run_library_tool.
McpLibrary media_library();

// get_media: the media item JSON of the item named by "id".
ToolResult get_media_item(const McpJson& arguments);

// An item as assistants see it: members in key order, empty ones left out.
McpJson item_json(const Item& item);

// The trimmed text argument, or "<name> is required" when it is absent, not a
// string or blank.
Result<std::string> library_required_arg(const McpJson& arguments, std::string_view name);

// The string elements of an array argument, unchanged; empty for anything else.
std::vector<std::string> text_list_arg(const McpJson& arguments, std::string_view name);

// "video" … "social" in any ASCII letter case.
Result<ItemKind> parse_item_kind(std::string_view text);

// The items, in order, that pass every filter given.
std::vector<Item> list_media_filter(const std::vector<Item>& items, std::optional<ItemKind> kind,
                                    std::optional<ItemStatus> status,
                                    const std::optional<std::string>& app, std::string_view query);

// The item's files whose path cannot be examined, in order.
std::vector<File> missing_files(const Item& item);

// The first ten bytes of a date text when more follows on a character boundary,
// else the whole text: "2026-11-04T09:00" gives "2026-11-04".
std::string_view day_part(std::string_view date);

}  // namespace kit
