// The library's folder of item files: one JSON file per item, named by a hash of
// its id, shared by every app of the maker on the computer, with no index, lock or
// cache. Every read goes to the files afresh.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop-kit/src/library/item.h"
#include "desktop-kit/src/telemetry_dates.h"

namespace kit {

namespace fs = std::filesystem;
using mq::Status;

// What every changing operation answers when there is no library folder.
inline constexpr std::string_view kNoLibraryFolder = "no settings folder on this computer";

// $ORTAVELA_LIBRARY when set (an empty value counts as unset), else
// "ortavela/library" in the roaming configuration folder; none when neither can be
// had. Looking it up never creates it.
std::optional<fs::path> library_dir();

// The 64-bit FNV-1a hash of the id's bytes as 16 lower-case hex digits and ".json".
std::string item_file_name(std::string_view id);

// Writes exactly `item` (its `updated` untouched): the folder is created, the text
// goes to "<hash>.<pid>.tmp" beside the item file, is flushed and renamed over it,
// so no reader sees half a file.
Status write_item(const fs::path& folder, const Item& item);

// The item in the id's file; the read failure, or the reader's message when the
// content is no readable item.
Result<Item> load_item(const fs::path& folder, std::string_view id);

// The item of that id in the library folder; none for every kind of failure.
std::optional<Item> find_item(std::string_view id);

// Every readable item file (extension exactly "json") of a listing, in its order.
std::vector<Item> read_all_items(fs::directory_iterator listing);

// Every readable item of the folder, newest first: by date descending, then by
// `updated` descending, else in listing order. A folder that cannot be listed has none.
std::vector<Item> list_items(const fs::path& folder);

// list_items of the library folder; none when there is no folder.
std::vector<Item> calendar_items();

// Records an item an app made or changed, merged with the stored one: tags, links,
// notes and url are kept from the stored item where the report lacks them, and a
// media item's stored status stands until the app reports past it. An unchanged
// result writes nothing. Gives the item as it now stands.
Result<Item> record_item(const fs::path& folder, Item item);

// Today in local time as "%Y-%m-%d", following the process clock that tests
// replace. "Now" is the kit's now_seconds (telemetry_dates.h).
std::string today_text();

}  // namespace kit
