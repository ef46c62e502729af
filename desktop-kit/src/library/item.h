// The media library's record of one piece of media work, its three value sets
// with their names and labels, the item file's JSON form, and the kind of a media
// file told by its extension.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"

namespace kit {

using mq::Result;

// How far the work has come. The order is compared: later is greater.
enum class ItemStatus { Planned, Recording, Polishing, Ready, Queued, Posted, Published };

// What an item is; Blog and Social are posts, the three before them media.
enum class ItemKind { Video, Audio, Image, Blog, Social };

// What a file is for its item.
enum class FileRole { Source, Video, Clip, Audio, Thumbnail, Image, Captions, Text, Other };

struct File {
  std::string path;
  FileRole role = FileRole::Other;
  friend bool operator==(const File&, const File&) = default;
};

// A draft of another app that the item went into; links are the same link when
// their targets are equal.
struct Link {
  std::string app;
  std::string label;
  std::string target;
  friend bool operator==(const Link&, const Link&) = default;
};

struct Item {
  std::string id;
  std::string app;
  ItemKind kind = ItemKind::Video;
  std::string title;
  ItemStatus status = ItemStatus::Planned;
  bool manual = false;                     // the status was set by hand
  std::optional<ItemStatus> auto_status;   // "auto": the status the app last reported
  std::optional<std::string> network;
  std::vector<File> files;
  std::vector<std::string> tags;
  std::vector<Link> links;
  std::string date;  // "2026-11-04" or "2026-11-04T09:00"
  std::string open;  // what opens the item in its app; carried through unchanged
  std::string notes;
  std::optional<std::string> url;
  std::uint64_t updated = 0;  // Unix seconds of the last write with a change
  friend bool operator==(const Item&, const Item&) = default;
};

// The JSON names ("ready", "blog", "thumbnail").
std::string_view status_name(ItemStatus status);
std::string_view kind_name(ItemKind kind);
std::string_view role_name(FileRole role);

// The labels shown and searched: "Ready", "Blog post".
std::string_view status_label(ItemStatus status);
std::string_view kind_label(ItemKind kind);

// The status whose JSON name is exactly `text` (no trimming, no case folding).
std::optional<ItemStatus> parse_item_status(std::string_view text);

// The kind of a media file from its extension, lower-cased in full Unicode; none
// for other files, names without an extension, dot-files and non-UTF-8 extensions.
std::optional<ItemKind> kind_from_extension(const std::filesystem::path& path);

// Reads an item file's text. Unknown keys are dropped; a known key given twice, a
// value of the wrong JSON type, an unknown value name or a missing required key
// fails with a text saying which.
Result<Item> parse_item(std::string_view text);

// The item file's text: keys in declared order with empty optional members left
// out, two-space pretty JSON, UTF-8 as is, no final line break.
std::string item_file_text(const Item& item);

// Appends the tags of `from` that `into` lacks, in their order.
void merge_tags(std::vector<std::string>& into, const std::vector<std::string>& from);
// Appends the links of `from` whose target no link of `into` has, in their order.
void merge_links(std::vector<Link>& into, const std::vector<Link>& from);

}  // namespace kit
