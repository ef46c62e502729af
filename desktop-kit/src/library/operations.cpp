/*
 * Searches items and makes the changes that the tools ask for. Each change finds the library
 * folder, loads the item's file, alters the item in memory and writes it back with a new
 * `updated`; new ideas and added files go through record_item() instead. Fulfilling a plan touches
 * two files, and there the order of writing and removing matters. Errors come back as results with
 * a text to show.
 */
#include "desktop-kit/src/library/operations.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/core/text_case.h"

namespace kit {

namespace {

using mq::make_error;

Result<fs::path> folder_or_error() {
  if (auto folder = library_dir()) return *folder;
  return make_error(std::string(kNoLibraryFolder));
}

// The words of a query, split at Unicode white space.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    // Steps `i` past one character and makes `c` negative when the bytes aren't valid UTF-8; such
    // bytes are kept in the word as they are.
    U8_NEXT(s, i, length, c);
    if (c >= 0 && mq::is_unicode_space(static_cast<char32_t>(c))) {
      if (!current.empty()) words.push_back(std::move(current));
      // A moved-from string has no defined content, so it is cleared before the next word is
      // gathered.
      current.clear();
    } else {
      current.append(text.substr(static_cast<std::size_t>(start),
                                 static_cast<std::size_t>(i - start)));
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

// Digits aren't alphabetic in Unicode, so the number categories are tested as well: "7" is a
// decimal digit, "Ⅳ" a letter number and "²" another number.
bool is_letter_or_digit(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto category = u_charType(c);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

// Loads, changes and writes one item with a new `updated`.
template <typename Change>
Status change_item(std::string_view id, Change change) {
  // When the folder or the item can't be had, `change` isn't called and nothing is written.
  // `change` can't report a failure, so callers check their values beforehand.
  MQ_ASSIGN_OR_RETURN(const fs::path folder, folder_or_error());
  MQ_ASSIGN_OR_RETURN(Item item, load_item(folder, id));
  change(item);
  item.updated = now_seconds();
  return write_item(folder, item);
}

FileRole role_of(ItemKind kind) {
  switch (kind) {
    case ItemKind::Audio:
      return FileRole::Audio;
    case ItemKind::Image:
      return FileRole::Image;
    default:
      return FileRole::Video;
  }
}

// The file name without its last extension; a name whose only dot comes first
// has none, and a path without a file name gives "".
std::string file_stem(std::string_view path) {
  std::string name = mq::last_component_text(fs::path(path));
  const auto dot = name.rfind('.');
  // "take.final.mp4" becomes "take.final", while ".hidden" stays whole.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

// Each word has to occur somewhere, in any order and also inside a longer word: "pod" finds
// "podcast". Query and item text are lower-cased in the same way. Notes aren't searched, and of a
// path only the file name is.
bool item_matches(const Item& item, std::string_view query) {
  const std::vector<std::string> words = words_of(mq::unicode_lower(query));
  if (words.empty()) return true;
  std::vector<std::string> names;
  for (const File& f : item.files) {
    const std::string name = mq::last_component_text(f.path);
    if (!name.empty()) names.push_back(name);
  }
  // The spaces keep the fields apart: a query word holds no white space, so it can't match across
  // the end of one field and the start of the next.
  const std::string haystack = mq::unicode_lower(fmt::format(
      "{} {} {} {} {} {}", item.title, fmt::join(item.tags, " "), kind_label(item.kind),
      status_label(item.status), item.network.value_or(""), fmt::join(names, " ")));
  for (const std::string& word : words) {
    if (haystack.find(word) == std::string::npos) return false;
  }
  return true;
}

// Each character that isn't a letter or digit becomes its own dash, and runs aren't merged: "Demo:
// Take 2!" gives "demo--take-2-".
std::string plan_slug(std::string_view title) {
  const std::string lower = mq::unicode_lower(title);
  std::string slug;
  const auto* s = reinterpret_cast<const std::uint8_t*>(lower.data());
  const auto length = static_cast<std::int32_t>(lower.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c >= 0 && is_letter_or_digit(c)) {
      slug.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    } else {
      slug += '-';
    }
  }
  return slug;
}

// Order and repeated tags are kept; only the white space around tags and blank tags go.
std::vector<std::string> clean_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  for (const std::string& tag : tags) {
    const std::string_view t = mq::trim(tag);
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

Result<Item> plan_item(ItemKind kind, std::string_view title, std::string_view date,
                       std::string_view notes, const std::vector<std::string>& tags) {
  MQ_ASSIGN_OR_RETURN(const fs::path folder, folder_or_error());
  const std::string base = fmt::format("plan:{}-{}", now_seconds(), plan_slug(title));
  std::string id = base;
  // Two ideas with the same title in the same second would share an id, so the second gets "-2"
  // and the third "-3". symlink_status() doesn't follow links, so even a broken link counts as
  // taken. An entry that can't be examined ends the loop instead of spinning.
  for (unsigned n = 2;; ++n) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(folder / item_file_name(id), ec))) break;
    id = fmt::format("{}-{}", base, n);
  }
  Item idea;
  idea.id = std::move(id);
  idea.app = "library";
  idea.kind = kind;
  idea.title = std::string(mq::trim(title));
  idea.status = ItemStatus::Planned;
  idea.tags = tags;
  idea.date = std::string(mq::trim(date));
  idea.notes = std::string(mq::trim(notes));
  return record_item(folder, std::move(idea));
}

Result<Item> fulfil_plan_item(std::string_view plan_id, std::string_view item_id) {
  MQ_ASSIGN_OR_RETURN(const fs::path folder, folder_or_error());
  // Taken step by step, handing an idea to itself would write it and then delete it.
  if (plan_id == item_id) {
    return make_error(fmt::format("plan and id are the same item: {}", item_id));
  }
  MQ_ASSIGN_OR_RETURN(const Item idea, load_item(folder, plan_id));
  // The idea's file is deleted at the end, so anything past the planned stage is refused here.
  if (idea.status != ItemStatus::Planned) {
    return make_error(fmt::format("{} isn't a planned idea", plan_id));
  }
  MQ_ASSIGN_OR_RETURN(Item item, load_item(folder, item_id));
  // The idea's notes go first, with an empty line before the item's own; if either is empty, no
  // separator is added. The item's title, date and status stay as they are.
  if (item.notes.empty()) {
    item.notes = idea.notes;
  } else if (!idea.notes.empty()) {
    item.notes = idea.notes + "\n\n" + item.notes;
  }
  merge_tags(item.tags, idea.tags);
  merge_links(item.links, idea.links);
  item.updated = now_seconds();
  // Written before the idea's file is removed: if the write fails, the idea is still there with
  // its notes. If the removal fails, the item already holds the merged content although an error
  // is returned.
  MQ_TRY(write_item(folder, item));
  const fs::path idea_file = folder / item_file_name(plan_id);
  if (::remove(idea_file.c_str()) != 0) return make_error(mq::os_error_text(errno));
  return item;
}

// The date moves to today together with the status, which puts the item on the calendar on the day
// of the change.
Status set_item_status(std::string_view id, ItemStatus status) {
  return change_item(id, [&](Item& item) {
    item.status = status;
    item.manual = true;
    item.date = today_text();
  });
}

Status set_item_tags(std::string_view id, const std::vector<std::string>& tags) {
  return change_item(id, [&](Item& item) { item.tags = clean_tags(tags); });
}

Status set_item_notes(std::string_view id, std::string_view notes) {
  return change_item(id, [&](Item& item) { item.notes = std::string(mq::trim(notes)); });
}

Result<std::vector<Item>> add_media_files(const std::vector<std::string>& paths) {
  MQ_ASSIGN_OR_RETURN(const fs::path folder, folder_or_error());
  // The files already in the library, and those added by this call: a path given
  // twice, however written, is added once.
  std::vector<Item> known = list_items(folder);
  std::vector<Item> added;
  for (const std::string& path : paths) {
    const auto kind = kind_from_extension(path);
    // A file whose extension isn't a known media type is passed over without an error, so the
    // result can be shorter than `paths`.
    if (!kind) continue;
    const bool in_library = std::any_of(known.begin(), known.end(), [&](const Item& item) {
      return std::any_of(item.files.begin(), item.files.end(),
                         [&](const File& f) { return same_file(f.path, path); });
    });
    if (in_library) continue;
    Item item;
    item.id = "library:" + path;
    item.app = "library";
    item.kind = *kind;
    item.title = file_stem(path);
    item.status = ItemStatus::Ready;
    item.files.push_back(File{path, role_of(*kind)});
    item.date = today_text();
    // A failure ends the call here, but the files recorded before it stay in the library.
    MQ_ASSIGN_OR_RETURN(Item recorded, record_item(folder, std::move(item)));
    // Copied into `known` first and moved into `added` after; the other way round `known` would
    // get an emptied item and a repeated path would be missed.
    known.push_back(recorded);
    added.push_back(std::move(recorded));
  }
  return added;
}

// The plain comparison comes first and spares the disk lookups. canonical() resolves links and
// ".." but needs the file to exist. On failure it gives an empty path, so without the error tests
// two missing files would count as the same.
bool same_file(const fs::path& a, const fs::path& b) {
  if (mq::path_equal(a, b)) return true;
  std::error_code ea, eb;
  const fs::path ra = fs::canonical(a, ea);
  const fs::path rb = fs::canonical(b, eb);
  return !ea && !eb && ra == rb;
}

}  // namespace kit
