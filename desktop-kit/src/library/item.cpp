/*
 * Turns library items into JSON text and back. Reading first refuses repeated known keys, then
 * takes the fields one after another through a small reader that words the errors, and stops at
 * the first error. Writing leaves out most optional fields when they hold nothing, which reading
 * accepts as absent. Name tables shared by both directions tie the enum values to their texts.
 * Separate helpers guess a kind from a file extension and merge tags or links without repeats.
 */
#include "desktop-kit/src/library/item.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>

#include "src/core/files.h"
#include "src/core/json.h"
#include "src/core/text.h"
#include "src/core/text_case.h"

namespace kit {

namespace {

using mq::Json;
using mq::make_error;

// Each table is indexed by the enum's numeric value, so its order must follow the enumerators
// exactly. These names are also what item files hold: changing one makes existing files with the
// old name unreadable.
constexpr std::array<std::string_view, 7> kStatusNames = {
    "planned", "recording", "polishing", "ready", "queued", "posted", "published"};
// Display texts in the same order as the names above; they are not used for reading or writing
// files, so their wording can change freely.
constexpr std::array<std::string_view, 7> kStatusLabels = {
    "Planned", "Recording", "Polishing", "Ready", "Queued", "Posted", "Published"};
constexpr std::array<std::string_view, 5> kKindNames = {"video", "audio", "image", "blog",
                                                        "social"};
constexpr std::array<std::string_view, 5> kKindLabels = {"Video", "Audio", "Image", "Blog post",
                                                         "Social post"};
// A role added to the enum needs its name at the same position here, or role_name would index past
// the end.
constexpr std::array<std::string_view, 9> kRoleNames = {
    "source", "video", "clip", "audio", "thumbnail", "image", "captions", "text", "other"};

// The position of the matching name becomes the enum value: "audio" is at index 1 of the kind
// names and gives the enumerator with value 1. The match is exact, so "Audio" finds nothing.
template <typename Enum, std::size_t N>
std::optional<Enum> enum_by_name(const std::array<std::string_view, N>& names,
                                 std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

// The keys each object of an item file knows; a repeat of one of them makes the
// file unreadable, while a repeated unknown key is dropped like any unknown key.
const std::set<std::string, std::less<>> kItemKeys = {
    "id",    "app",   "kind", "title", "status", "manual", "auto", "network",
    "files", "tags",  "links", "date", "open",   "notes",  "url",  "updated"};
const std::set<std::string, std::less<>> kFileKeys = {"path", "role"};
const std::set<std::string, std::less<>> kLinkKeys = {"app", "label", "target"};

// True when the JSON pointer names an element of the top-level array `list`.
bool is_element_of(std::string_view pointer, std::string_view list) {
  const std::string prefix = fmt::format("/{}/", list);
  if (!mq::starts_with(pointer, prefix)) return false;
  // For the list "files", "/files/3" leaves "3" and matches. "/files/" leaves nothing and
  // "/files/3/x" leaves "3/x", so neither does; deeper objects are thus not taken for list
  // elements.
  const std::string_view index = pointer.substr(prefix.size());
  return !index.empty() && index.find_first_not_of("0123456789") == std::string_view::npos;
}

// One object being read, with the place it has in the file for the messages.
class Reader {
 public:
  // Only a reference to the object is kept, so the JSON value must outlive the reader. The place
  // is put straight before the key and therefore brings its own dot: "files[2]." and "role" give
  // "files[2].role is missing".
  Reader(const Json& object, std::string where) : object_(object), where_(std::move(where)) {}

  // Null means that the key is absent. A key whose value is JSON null is still found, and each
  // caller decides what that means.
  const Json* find(std::string_view key) const {
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }

  // A JSON null fails here as not being a string, while an empty string is accepted.
  Result<std::string> required_text(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr) return missing(key);
    return text(key, *v);
  }

  // An optional text; absent and null read as none.
  Result<std::optional<std::string>> optional_text(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr || v->is_null()) return std::optional<std::string>();
    auto t = text(key, *v);
    if (!t) return make_error(t.error());
    return std::optional<std::string>(std::move(t).value());
  }

  // A text that reads as empty when absent.
  Result<std::string> text_or_empty(std::string_view key) const {
    // Unlike in optional_text, a JSON null is an error here, because only an absent key reads as
    // empty.
    const Json* v = find(key);
    if (v == nullptr) return std::string();
    return text(key, *v);
  }

  Result<std::string> text(std::string_view key, const Json& v) const {
    if (!v.is_string()) return wrong_type(key, "a string");
    return v.get<std::string>();
  }

  template <typename Enum, std::size_t N>
  Result<Enum> named(std::string_view key, const Json& v,
                     const std::array<std::string_view, N>& names) const {
    auto t = text(key, v);
    if (!t) return make_error(t.error());
    // Two failures stay distinct: a value that is not text is reported by its type, and an unknown
    // name is quoted in the message.
    if (auto e = enum_by_name<Enum>(names, *t)) return *e;
    return make_error(fmt::format("{}{} is not a known value: {}", where_, key, *t));
  }

  template <typename Enum, std::size_t N>
  Result<Enum> required_named(std::string_view key,
                              const std::array<std::string_view, N>& names) const {
    const Json* v = find(key);
    if (v == nullptr) return missing(key);
    return named<Enum>(key, *v, names);
  }

  mq::Error missing(std::string_view key) const {
    return make_error(fmt::format("{}{} is missing", where_, key));
  }
  mq::Error wrong_type(std::string_view key, std::string_view type) const {
    return make_error(fmt::format("{}{} is not {}", where_, key, type));
  }

 private:
  const Json& object_;
  std::string where_;
};

// The index serves only the messages, counting from 0 as in the JSON list. The object check comes
// first, so that a bare string in the list is reported as such and not as a missing path.
Result<File> read_file_entry(const Json& v, std::size_t index) {
  const std::string where = fmt::format("files[{}].", index);
  if (!v.is_object()) return make_error(fmt::format("files[{}] is not an object", index));
  Reader r(v, where);
  auto path = r.required_text("path");
  if (!path) return make_error(path.error());
  auto role = r.required_named<FileRole>("role", kRoleNames);
  if (!role) return make_error(role.error());
  return File{std::move(path).value(), *role};
}

Result<Link> read_link(const Json& v, std::size_t index) {
  const std::string where = fmt::format("links[{}].", index);
  if (!v.is_object()) return make_error(fmt::format("links[{}] is not an object", index));
  Reader r(v, where);
  Link link;
  // Pairing each key with the address of its field lets one loop fill all three. All are required,
  // and the order of the pairs decides which problem is reported first.
  for (auto [key, slot] : {std::pair{"app", &link.app}, std::pair{"label", &link.label},
                           std::pair{"target", &link.target}}) {
    auto t = r.required_text(key);
    if (!t) return make_error(t.error());
    *slot = std::move(t).value();
  }
  return link;
}

}  // namespace

// The index is not checked here or in the four lookups below, so the value must be one of the real
// enumerators.
std::string_view status_name(ItemStatus status) {
  return kStatusNames[static_cast<std::size_t>(status)];
}
std::string_view kind_name(ItemKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }
std::string_view role_name(FileRole role) { return kRoleNames[static_cast<std::size_t>(role)]; }
std::string_view status_label(ItemStatus status) {
  return kStatusLabels[static_cast<std::size_t>(status)];
}
std::string_view kind_label(ItemKind kind) { return kKindLabels[static_cast<std::size_t>(kind)]; }

std::optional<ItemStatus> parse_item_status(std::string_view text) {
  return enum_by_name<ItemStatus>(kStatusNames, text);
}

std::optional<ItemKind> kind_from_extension(const std::filesystem::path& path) {
  const std::string name = mq::last_component_text(path);
  const auto dot = name.rfind('.');
  // No dot, or a dot-file such as ".mp4" whose only dot comes first.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  // An extension that is not UTF-8 reads with U+FFFD in it and so matches none.
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  // Only the part after the last dot counts, in any letter case: "talk.final.MP4" gives "mp4" and
  // so Video. A name ending in a dot gives an empty extension, which matches no list.
  const std::string lower = mq::unicode_lower(extension);
  // "gif" is listed here and not among the images, so such a file becomes a Video item.
  for (std::string_view e : {"mp4", "mov", "m4v", "mkv", "webm", "gif"}) {
    if (lower == e) return ItemKind::Video;
  }
  for (std::string_view e : {"mp3", "wav", "m4a", "aac", "ogg", "flac", "opus"}) {
    if (lower == e) return ItemKind::Audio;
  }
  for (std::string_view e : {"png", "jpg", "jpeg", "webp", "heic"}) {
    if (lower == e) return ItemKind::Image;
  }
  return std::nullopt;
}

// Gives either a complete item or the first error found; a partly filled item is never returned.
Result<Item> parse_item(std::string_view text) {
  auto parsed = mq::parse_json_with_duplicates(text);
  if (!parsed) return make_error(parsed.error());
  for (const mq::DuplicateKey& d : parsed->duplicates) {
    // An empty pointer stands for the top-level object. A second "title" there is refused as
    // "title is given twice in the item", and a second "role" in the first file entry names
    // "/files/0" as the place. Repeats in any other object are ignored.
    const bool known = (d.object.empty() && kItemKeys.count(d.key) > 0) ||
                       (is_element_of(d.object, "files") && kFileKeys.count(d.key) > 0) ||
                       (is_element_of(d.object, "links") && kLinkKeys.count(d.key) > 0);
    if (known) return make_error(fmt::format("{} is given twice in {}", d.key,
                                             d.object.empty() ? "the item" : d.object));
  }
  const Json& v = parsed->value;
  if (!v.is_object()) return make_error("an item file holds one JSON object");
  Reader r(v, "");
  Item item;

  // These keys must be present and hold text, though the text may be empty; the date's format is
  // not checked here.
  for (auto [key, slot] : {std::pair{"id", &item.id}, std::pair{"app", &item.app},
                           std::pair{"title", &item.title}, std::pair{"date", &item.date}}) {
    auto t = r.required_text(key);
    if (!t) return make_error(t.error());
    *slot = std::move(t).value();
  }
  auto kind = r.required_named<ItemKind>("kind", kKindNames);
  if (!kind) return make_error(kind.error());
  item.kind = *kind;
  auto status = r.required_named<ItemStatus>("status", kStatusNames);
  if (!status) return make_error(status.error());
  item.status = *status;

  // An absent key leaves the item's default, but null is refused because it is not a boolean.
  if (const Json* m = r.find("manual")) {
    if (!m->is_boolean()) return r.wrong_type("manual", "true or false");
    item.manual = m->get<bool>();
  }
  // Null counts as absent here, unlike for "manual" above.
  if (const Json* a = r.find("auto"); a != nullptr && !a->is_null()) {
    auto s = r.named<ItemStatus>("auto", *a, kStatusNames);
    if (!s) return make_error(s.error());
    item.auto_status = *s;
  }
  // These two keep the difference between no value and an empty text, which the plain strings in
  // the next loop do not have.
  for (auto [key, slot] : {std::pair{"network", &item.network}, std::pair{"url", &item.url}}) {
    auto t = r.optional_text(key);
    if (!t) return make_error(t.error());
    *slot = std::move(t).value();
  }
  for (auto [key, slot] : {std::pair{"open", &item.open}, std::pair{"notes", &item.notes}}) {
    auto t = r.text_or_empty(key);
    if (!t) return make_error(t.error());
    *slot = std::move(t).value();
  }

  // A missing list leaves the item without files, but null or any other non-list is an error. One
  // bad entry fails the whole item instead of being skipped.
  if (const Json* files = r.find("files")) {
    if (!files->is_array()) return r.wrong_type("files", "a list");
    for (std::size_t i = 0; i < files->size(); ++i) {
      auto f = read_file_entry((*files)[i], i);
      if (!f) return make_error(f.error());
      item.files.push_back(std::move(f).value());
    }
  }
  if (const Json* tags = r.find("tags")) {
    if (!tags->is_array()) return r.wrong_type("tags", "a list");
    for (const Json& t : *tags) {
      if (!t.is_string()) return make_error("tags holds something other than text");
      item.tags.push_back(t.get<std::string>());
    }
  }
  if (const Json* links = r.find("links")) {
    if (!links->is_array()) return r.wrong_type("links", "a list");
    for (std::size_t i = 0; i < links->size(); ++i) {
      auto l = read_link((*links)[i], i);
      if (!l) return make_error(l.error());
      item.links.push_back(std::move(l).value());
    }
  }
  if (const Json* u = r.find("updated")) {
    // Both -5 and 1.5 are refused, so the conversion below cannot wrap around or cut off a
    // fraction.
    if (!u->is_number_unsigned()) {
      return r.wrong_type("updated", "a whole number of seconds");
    }
    item.updated = u->get<std::uint64_t>();
  }
  return item;
}

// The counterpart of parse_item: the keys and names written here must stay among those it accepts.
// Unknown keys of a file that was read are not kept in the item, so writing it back drops them.
std::string item_file_text(const Item& item) {
  Json j = Json::object();
  j["id"] = item.id;
  j["app"] = item.app;
  j["kind"] = kind_name(item.kind);
  j["title"] = item.title;
  j["status"] = status_name(item.status);
  if (item.manual) j["manual"] = true;
  if (item.auto_status) j["auto"] = status_name(*item.auto_status);
  // Tested for presence, not for emptiness: an empty network text is written and reads back as an
  // empty text, not as none.
  if (item.network) j["network"] = *item.network;
  Json files = Json::array();
  for (const File& f : item.files) {
    Json file = Json::object();
    file["path"] = f.path;
    file["role"] = role_name(f.role);
    files.push_back(std::move(file));
  }
  // Written even when the list is empty, unlike the tags and links below.
  j["files"] = std::move(files);
  if (!item.tags.empty()) j["tags"] = item.tags;
  if (!item.links.empty()) {
    Json links = Json::array();
    for (const Link& l : item.links) {
      Json link = Json::object();
      link["app"] = l.app;
      link["label"] = l.label;
      link["target"] = l.target;
      links.push_back(std::move(link));
    }
    j["links"] = std::move(links);
  }
  j["date"] = item.date;
  if (!item.open.empty()) j["open"] = item.open;
  if (!item.notes.empty()) j["notes"] = item.notes;
  if (item.url) j["url"] = *item.url;
  j["updated"] = item.updated;
  return mq::dump_pretty(j);
}

namespace {

// Appends in the order of the source and keeps what is already there. The check runs against the
// growing target, so repeats within the source are added once too: [a] merged with [b, b, a] gives
// [a, b]. Each element is compared with the whole target, which suits short lists.
template <typename T, typename Same>
void append_missing(std::vector<T>& into, const std::vector<T>& from, Same same) {
  for (const T& x : from) {
    if (std::none_of(into.begin(), into.end(), [&](const T& y) { return same(x, y); })) into.push_back(x);
  }
}

}  // namespace

// Tags are compared exactly, so two that differ only in letter case both stay.
void merge_tags(std::vector<std::string>& into, const std::vector<std::string>& from) {
  append_missing(into, from, [](const std::string& a, const std::string& b) { return a == b; });
}

// The target alone identifies a link. When both lists have the same target, the existing link
// keeps its app and label, and the incoming ones are discarded.
void merge_links(std::vector<Link>& into, const std::vector<Link>& from) {
  append_missing(into, from, [](const Link& a, const Link& b) { return a.target == b.target; });
}

}  // namespace kit
