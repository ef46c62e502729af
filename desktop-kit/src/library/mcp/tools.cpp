/*
 * Answers an assistant's calls to the library tools. run_library_tool() finds the handler by name
 * in kTools; the handler reads its JSON arguments through the small readers below, calls the store
 * or operations.cpp, and turns the result into JSON or an error text. Handlers check their
 * arguments before anything is written, and the three setters look the item up again after the
 * write to build their answer. Nothing is remembered here between calls.
 */
#include "desktop-kit/src/library/mcp/tools.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "desktop-kit/src/library/mcp/catalogue.h"
#include "desktop-kit/src/library/operations.h"
#include "desktop-kit/src/library/store.h"
#include "src/core/civil_time.h"
#include "src/core/text.h"

namespace kit {

namespace {

using mq::make_error;

// Also stated in the text of the list_media descriptor, which has to change with it.
constexpr std::size_t kDefaultLimit = 50;

// Points into `arguments`, so the result is good only while that value lives unchanged. Arguments
// that aren't an object count as having no members. A member holding JSON null is still found, so
// callers test the type as well.
const McpJson* member(const McpJson& arguments, std::string_view name) {
  if (!arguments.is_object()) return nullptr;
  auto it = arguments.find(name);
  return it == arguments.end() ? nullptr : &*it;
}

// The trimmed string member; none when absent, not a string or blank.
std::optional<std::string> text_arg(const McpJson& arguments, std::string_view name) {
  const McpJson* m = member(arguments, name);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  // get_ref gives the string inside `arguments` without a copy, so the view stays valid until it
  // is copied on return; a view of a temporary copy would dangle.
  const std::string_view t = mq::trim(m->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The string member as it stands; "" for anything else.
std::string raw_text_arg(const McpJson& arguments, std::string_view name) {
  const McpJson* m = member(arguments, name);
  return m != nullptr && m->is_string() ? m->get<std::string>() : std::string();
}

// A negative number, a fraction or a string falls back to the default instead of failing: -1 gives
// 50. Zero is accepted and gives an empty list with the total still counted.
std::size_t limit_arg(const McpJson& arguments) {
  const McpJson* m = member(arguments, "limit");
  if (m == nullptr) return kDefaultLimit;
  if (m->is_number_unsigned()) return m->get<std::size_t>();
  // A non-negative integer can also be held as a signed JSON number, when it was built in C++ and
  // not parsed, so the sign is tested by value.
  if (m->is_number_integer() && m->get<std::int64_t>() >= 0) return m->get<std::size_t>();
  return kDefaultLimit;
}

// A day written "%Y-%m-%d" with a four-digit year and one- or two-digit month and
// day, naming a real date; nothing before or after it.
std::optional<mq::CivilDate> parse_day(std::string_view text) {
  // "2026-11-4" gives three parts and passes. "2026-11-04T09:00" has "04T09:00" as its third part
  // and is refused, so a date with a time has to go through day_part() first.
  const auto parts = mq::split(text, '-');
  if (parts.size() != 3) return std::nullopt;
  auto digits = [](std::string_view t, std::size_t min, std::size_t max) {
    return t.size() >= min && t.size() <= max &&
           t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // Has to come before the conversions: std::stoll and std::stoul throw on text without digits,
  // and would accept signs and trailing text.
  if (!digits(parts[0], 4, 4) || !digits(parts[1], 1, 2) || !digits(parts[2], 1, 2)) {
    return std::nullopt;
  }
  mq::CivilDate date;
  date.year = std::stoll(std::string(parts[0]));
  date.month = static_cast<unsigned>(std::stoul(std::string(parts[1])));
  date.day = static_cast<unsigned>(std::stoul(std::string(parts[2])));
  // The month is tested first, so days_in_month() is only asked about months 1 to 12. 2026-02-29
  // fails here, as that February has 28 days.
  if (date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > mq::days_in_month(date.year, date.month)) {
    return std::nullopt;
  }
  return date;
}

// Padded with zeros so that two such texts compare in calendar order; a day given as "2026-11-4"
// comes out as "2026-11-04".
std::string day_text(const mq::CivilDate& date) {
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

// A calendar end: the given day, or `fallback` when the argument is not given.
Result<mq::CivilDate> day_arg(const McpJson& arguments, std::string_view name,
                              const mq::CivilDate& fallback) {
  // A blank or non-string argument counts as not given and takes the fallback; only text that
  // isn't a real day is an error.
  const auto text = text_arg(arguments, name);
  if (!text) return fallback;
  if (auto day = parse_day(*text)) return *day;
  return make_error(fmt::format("{} is a day like 2026-11-02, not {}", name, *text));
}

// The full view of one item: item_json() plus the notes themselves, present even when empty, and
// the paths of missing files, present only when there are some.
McpJson media_item_json(const Item& item) {
  McpJson j = item_json(item);
  McpJson missing = McpJson::array();
  for (const File& f : missing_files(item)) missing.push_back(f.path);
  if (!missing.empty()) j["missing"] = std::move(missing);
  j["notes"] = item.notes;
  return j;
}

McpJson item_list_json(const std::vector<Item>& items) {
  McpJson list = McpJson::array();
  for (const Item& item : items) list.push_back(item_json(item));
  return list;
}

// The filters are lenient: a kind or status that isn't recognised leaves that filter off and is
// not an error. The kind may be in any ASCII letter case, the status has to be exact.
ToolResult list_media(const McpJson& arguments) {
  std::optional<ItemKind> kind;
  if (auto text = text_arg(arguments, "kind")) {
    if (auto k = parse_item_kind(*text)) kind = *k;
  }
  std::optional<ItemStatus> status;
  if (auto text = text_arg(arguments, "status")) status = parse_item_status(*text);
  const auto app = text_arg(arguments, "app");
  const std::string query = text_arg(arguments, "query").value_or("");
  const std::size_t limit = limit_arg(arguments);
  const auto folder = library_dir();
  // Without a library folder the answer is an empty list, while the tools that write report an
  // error.
  const std::vector<Item> items = folder ? list_items(*folder) : std::vector<Item>();
  std::vector<Item> kept = list_media_filter(items, kind, status, app, query);
  // Counted before the cut, so the assistant can tell that more exist: 80 matches with a limit of
  // 50 give 50 items and a total of 80.
  const std::size_t total = kept.size();
  if (kept.size() > limit) kept.resize(limit);
  return McpJson{{"items", item_list_json(kept)}, {"total", total}};
}

// Collects the items dated from `from` to `to`, both included, and groups them by day.
ToolResult calendar(const McpJson& arguments) {
  const auto today = parse_day(today_text()).value_or(mq::CivilDate{});
  MQ_ASSIGN_OR_RETURN(const mq::CivilDate from, day_arg(arguments, "from", today));
  // Adding to a day number takes care of month and year ends: from 2026-11-28 the default end is
  // 2026-12-05.
  const mq::CivilDate week_on = mq::civil_from_days(mq::days_from_civil(from) + 7);
  MQ_ASSIGN_OR_RETURN(const mq::CivilDate to, day_arg(arguments, "to", week_on));
  if (to < from) return make_error("to is before from");
  const std::string from_text = day_text(from);
  const std::string to_text = day_text(to);
  std::vector<Item> kept;
  for (Item& item : calendar_items()) {
    if (item.date.empty()) continue;
    // `day` looks into item.date, so it has to be compared before the item is moved into `kept`.
    const std::string_view day = day_part(item.date);
    if (from_text <= day && day <= to_text) kept.push_back(std::move(item));
  }
  // Sorted by the whole date, time included, so "2026-11-04" comes before "2026-11-04T09:00".
  // Items with equal dates keep the order in which calendar_items() gave them.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Item& a, const Item& b) { return a.date < b.date; });
  McpJson days = McpJson::array();
  for (const Item& item : kept) {
    const std::string day(day_part(item.date));
    // Since `kept` is sorted, items of one day stand together and only the last group has to be
    // compared. The empty test comes first because an empty array has no back(). Days without
    // items get no entry.
    if (days.empty() || days.back()["day"] != day) {
      days.push_back(McpJson{{"day", day}, {"items", McpJson::array()}});
    }
    days.back()["items"].push_back(item_json(item));
  }
  return McpJson{{"days", std::move(days)}, {"from", from_text}, {"to", to_text}};
}

ToolResult plan_media(const McpJson& arguments) {
  MQ_ASSIGN_OR_RETURN(const std::string title, library_required_arg(arguments, "title"));
  MQ_ASSIGN_OR_RETURN(const std::string date, library_required_arg(arguments, "date"));
  // parse_day() takes no time of day, so only the day part is checked: "2026-11-04T09:00" is
  // tested as "2026-11-04", while the whole text is stored.
  if (!parse_day(day_part(date))) {
    return make_error(
        fmt::format("date is a day like 2026-11-04, or 2026-11-04T09:00, not {}", date));
  }
  // A missing kind means video, but an unknown one fails here, unlike in list_media(), since it
  // would be written into the item.
  MQ_ASSIGN_OR_RETURN(const ItemKind kind,
                      parse_item_kind(text_arg(arguments, "kind").value_or("video")));
  const std::string notes = text_arg(arguments, "notes").value_or("");
  MQ_ASSIGN_OR_RETURN(const Item idea,
                      plan_item(kind, title, date, notes, text_list_arg(arguments, "tags")));
  return item_json(idea);
}

ToolResult fulfil_plan(const McpJson& arguments) {
  MQ_ASSIGN_OR_RETURN(const std::string plan, library_required_arg(arguments, "plan"));
  MQ_ASSIGN_OR_RETURN(const std::string id, library_required_arg(arguments, "id"));
  MQ_ASSIGN_OR_RETURN(const Item item, fulfil_plan_item(plan, id));
  return item_json(item);
}

// Goes through get_media_item() so that the setters answer with the item as it is found after the
// write, in the same form as get_media.
ToolResult media_item_of(const std::string& id) { return get_media_item(McpJson{{"id", id}}); }

ToolResult set_media_status(const McpJson& arguments) {
  MQ_ASSIGN_OR_RETURN(const std::string id, library_required_arg(arguments, "id"));
  MQ_ASSIGN_OR_RETURN(const std::string status_text, library_required_arg(arguments, "status"));
  const auto status = parse_item_status(status_text);
  if (!status) return make_error(fmt::format("no status {}", status_text));
  const auto item = find_item(id);
  if (!item) return make_error(fmt::format("no item {}", id));
  // Both conditions are needed: a blog or social idea made by plan_media belongs to the app
  // "library", and its status may be set by hand.
  const bool post = item->kind == ItemKind::Blog || item->kind == ItemKind::Social;
  if (post && item->app == "senmora") {
    return make_error("a post's status is Senmora's: publish or schedule it there");
  }
  MQ_TRY(set_item_status(id, *status));
  return media_item_of(id);
}

ToolResult set_media_tags(const McpJson& arguments) {
  MQ_ASSIGN_OR_RETURN(const std::string id, library_required_arg(arguments, "id"));
  MQ_TRY(set_item_tags(id, text_list_arg(arguments, "tags")));
  return media_item_of(id);
}

// The notes are read raw because a blank text is a valid value here and empties them;
// library_required_arg() would refuse it.
ToolResult set_media_notes(const McpJson& arguments) {
  MQ_ASSIGN_OR_RETURN(const std::string id, library_required_arg(arguments, "id"));
  MQ_TRY(set_item_notes(id, raw_text_arg(arguments, "notes")));
  return media_item_of(id);
}

ToolResult add_media(const McpJson& arguments) {
  // Tested here because text_list_arg() gives an empty list for anything that isn't an array, and
  // the call would then seem to succeed with nothing added.
  const McpJson* list = member(arguments, "paths");
  if (list == nullptr || !list->is_array()) {
    return make_error("paths is a list of absolute paths");
  }
  const std::vector<std::string> paths = text_list_arg(arguments, "paths");
  // All paths are checked before the first is added, so one bad path fails the call with nothing
  // written. With the error code, a path that can't be examined counts as not a file and doesn't
  // throw.
  for (const std::string& path : paths) {
    std::error_code ec;
    const fs::path p(path);
    if (!p.is_absolute() || !fs::is_regular_file(p, ec)) {
      return make_error(fmt::format("{} isn't a file, as an absolute path", path));
    }
  }
  MQ_ASSIGN_OR_RETURN(const std::vector<Item> added, add_media_files(paths));
  return McpJson{{"added", item_list_json(added)}};
}

using Tool = ToolResult (*)(const McpJson&);

// The names have to equal those in library_tool_list(). Keep the array size equal to the number of
// entries: a larger size compiles, but leaves a null function in the table.
constexpr std::array<std::pair<std::string_view, Tool>, 9> kTools = {{
    {"list_media", list_media},
    {"get_media", get_media_item},
    {"calendar", calendar},
    {"plan_media", plan_media},
    {"fulfil_plan", fulfil_plan},
    {"set_media_status", set_media_status},
    {"set_media_tags", set_media_tags},
    {"set_media_notes", set_media_notes},
    {"add_media", add_media},
}};

}  // namespace

// No value means that the name isn't a library tool; a library tool that fails still gives a
// value, holding its error.
std::optional<ToolResult> run_library_tool(std::string_view name, const McpJson& arguments) {
  for (const auto& [tool_name, tool] : kTools) {
    if (tool_name == name) return tool(arguments);
  }
  return std::nullopt;
}

// The instructions are copied now, while the descriptors are built on each call of tool_list. The
// lambdas capture nothing, so they may outlive this function.
McpLibrary media_library() {
  McpLibrary library;
  library.instructions = std::string(library_instructions());
  library.tool_list = [] { return library_tool_list(); };
  library.run = [](const std::string& name, const McpJson& arguments) {
    return run_library_tool(name, arguments);
  };
  return library;
}

ToolResult get_media_item(const McpJson& arguments) {
  MQ_ASSIGN_OR_RETURN(const std::string id, library_required_arg(arguments, "id"));
  const auto item = find_item(id);
  if (!item) return make_error(fmt::format("no item {} (list_media gives them)", id));
  return media_item_json(*item);
}

// App, date, id, kind, status, title and files are there even when empty; the rest appear only
// when set. Links go under "in", with their target as "open".
McpJson item_json(const Item& item) {
  McpJson j{{"app", item.app}, {"date", item.date}, {"id", item.id},
            {"kind", kind_name(item.kind)}, {"status", status_name(item.status)},
            {"title", item.title}};
  McpJson files = McpJson::array();
  for (const File& f : item.files) {
    files.push_back(McpJson{{"path", f.path}, {"role", role_name(f.role)}});
  }
  j["files"] = std::move(files);
  // Only a flag, so lists don't carry whole scripts; media_item_json() gives the text.
  if (!item.notes.empty()) j["has_notes"] = true;
  if (!item.links.empty()) {
    McpJson links = McpJson::array();
    for (const Link& l : item.links) {
      links.push_back(McpJson{{"app", l.app}, {"label", l.label}, {"open", l.target}});
    }
    j["in"] = std::move(links);
  }
  if (item.network) j["network"] = *item.network;
  if (item.manual) j["set_by_hand"] = true;
  if (!item.tags.empty()) j["tags"] = item.tags;
  if (item.url) j["url"] = *item.url;
  return j;
}

Result<std::string> library_required_arg(const McpJson& arguments, std::string_view name) {
  if (auto text = text_arg(arguments, name)) return std::move(*text);
  return make_error(fmt::format("{} is required", name));
}

// Elements of other types are dropped without an error: ["a", 3, "b"] gives "a" and "b".
std::vector<std::string> text_list_arg(const McpJson& arguments, std::string_view name) {
  std::vector<std::string> out;
  const McpJson* m = member(arguments, name);
  if (m == nullptr || !m->is_array()) return out;
  for (const McpJson& element : *m) {
    if (element.is_string()) out.push_back(element.get<std::string>());
  }
  return out;
}

// Lower-cases but doesn't trim, so " video" fails; the handlers pass text that text_arg() has
// already trimmed.
Result<ItemKind> parse_item_kind(std::string_view text) {
  constexpr std::array<std::pair<std::string_view, ItemKind>, 5> kKinds = {{
      {"video", ItemKind::Video},
      {"audio", ItemKind::Audio},
      {"image", ItemKind::Image},
      {"blog", ItemKind::Blog},
      {"social", ItemKind::Social},
  }};
  const std::string lower = mq::ascii_lower(text);
  for (const auto& [name, kind] : kKinds) {
    if (lower == name) return kind;
  }
  return make_error(fmt::format("kind is video, audio, image, blog or social, not {}", text));
}

// A filter without a value lets every item pass, and so does a query without words. item_matches()
// comes last because it builds a lower-cased text for each item it is asked about.
std::vector<Item> list_media_filter(const std::vector<Item>& items, std::optional<ItemKind> kind,
                                    std::optional<ItemStatus> status,
                                    const std::optional<std::string>& app,
                                    std::string_view query) {
  std::vector<Item> kept;
  for (const Item& item : items) {
    if (kind && item.kind != *kind) continue;
    if (status && item.status != *status) continue;
    if (app && item.app != *app) continue;
    if (!item_matches(item, query)) continue;
    kept.push_back(item);
  }
  return kept;
}

std::vector<File> missing_files(const Item& item) {
  std::vector<File> missing;
  for (const File& f : item.files) {
    std::error_code ec;
    // status() follows symbolic links, so a link whose target is gone counts as missing, as does a
    // path that can't be reached for lack of permission.
    const fs::file_status st = fs::status(f.path, ec);
    if (ec || !fs::exists(st)) missing.push_back(f);
  }
  return missing;
}

std::string_view day_part(std::string_view date) {
  // In UTF-8 a byte of the form 10xxxxxx continues a character. If the eleventh byte is one,
  // cutting there would split a character, so the whole text is returned. The result is a view
  // into `date` and must not outlive it.
  if (date.size() > 10 && (static_cast<unsigned char>(date[10]) & 0xC0) != 0x80) {
    return date.substr(0, 10);
  }
  return date;
}

}  // namespace kit
