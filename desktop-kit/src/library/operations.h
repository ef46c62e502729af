// The library's own changes to items: planning an idea, handing it to the item
// made for it, setting status, tags or notes by hand, adding media files where
// they lie; and the search rule that listings use. Arguments come already read
// and checked by the caller; every change goes through the store.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "desktop-kit/src/library/item.h"
#include "desktop-kit/src/library/store.h"

namespace kit {

// True when every whitespace-separated word of the query occurs, lower-cased, in
// the item's title, tags, kind and status labels, network and file names.
bool item_matches(const Item& item, std::string_view query);

// The title lower-cased with every character that is no letter or digit of any
// script replaced by one "-" (runs are kept, nothing trimmed).
std::string plan_slug(std::string_view title);

// Each tag trimmed, the empty ones dropped; order and repeats kept.
std::vector<std::string> clean_tags(const std::vector<std::string>& tags);

// Puts an idea on the calendar as "plan:<now>-<slug>" of the app "library". When
// that id is taken (the same title planned within one second), "-2", "-3", … is
// appended, so a new idea never merges into another.
Result<Item> plan_item(ItemKind kind, std::string_view title, std::string_view date,
                       std::string_view notes, const std::vector<std::string>& tags);

// Hands a planned idea's notes, tags and links to the item made for it, writes the
// item and deletes the idea. An idea that is no longer planned, or one handed to
// itself, is refused.
Result<Item> fulfil_plan_item(std::string_view plan_id, std::string_view item_id);

// Sets the status by hand (manual, dated today); the app's next report keeps it
// until it reports a later stage.
Status set_item_status(std::string_view id, ItemStatus status);

// Replaces the tags by clean_tags of `tags`.
Status set_item_tags(std::string_view id, const std::vector<std::string>& tags);

// Replaces the notes by the trimmed text (empty removes them).
Status set_item_notes(std::string_view id, std::string_view notes);

// Adds each media file not yet in the library as a "ready" item of its own; other
// files are skipped. Gives the items added, in the order of the paths.
Result<std::vector<Item>> add_media_files(const std::vector<std::string>& paths);

// Paths equal component by component, or resolving to the same existing file.
bool same_file(const fs::path& a, const fs::path& b);

}  // namespace kit
