/*
 * Turns the arguments of a tool call into changes to a project's saved state. The edit_ handlers
 * resolve the folder, check what they can without the project and call the matching apply_
 * function, which holds the ProjectLock from its load to its save. Changes are made on a local
 * ProjectState, so an early error return drops them all before save_project_state is reached. An
 * absent argument leaves its field as it was, while a present but empty text is a value of its
 * own. Apart from edit_version, the handlers build their answer from a fresh report once the lock
 * is released.
 */
#include "src/workspace/mcp/edits.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/imaging/colour.h"
#include "src/project/identifiers.h"
#include "src/project/project_file.h"
#include "src/project/project_lock.h"
#include "src/workspace/mcp/catalogue.h"
#include "src/workspace/mcp/project_access.h"
#include "src/workspace/mcp/report.h"
#include "src/workspace/mod/version.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

// Null means the name is absent or the arguments are no object; an explicit JSON null still gives
// a pointer. The pointer refers into the caller's arguments and is good only while they live
// unchanged.
const McpJson* arg(const McpJson& arguments, std::string_view name) {
  if (!arguments.is_object()) return nullptr;
  auto it = arguments.find(name);
  return it == arguments.end() ? nullptr : &*it;
}

// A text argument as given (untrimmed); another kind counts as absent.
std::optional<std::string> text_arg(const McpJson& arguments, std::string_view name) {
  const McpJson* v = arg(arguments, name);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Text of nothing but blanks comes back as an empty string, not as absent, so a caller can clear a
// field with it.
std::optional<std::string> trimmed_text_arg(const McpJson& arguments, std::string_view name) {
  auto text = text_arg(arguments, name);
  if (!text) return std::nullopt;
  return std::string(trim(*text));
}

// Only a JSON true or false counts: the text "true" or the number 1 is treated as absent and
// changes nothing.
std::optional<bool> bool_arg(const McpJson& arguments, std::string_view name) {
  const McpJson* v = arg(arguments, name);
  if (v == nullptr || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

// A non-negative whole number written without fraction or exponent.
std::optional<std::uint64_t> whole_number(const McpJson* v) {
  if (v == nullptr) return std::nullopt;
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  // A value held as a signed integer is accepted once it is known not to be negative, which keeps
  // the cast below from wrapping: -1 ends as absent, not as a huge number.
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(v->get<std::int64_t>());
  }
  return std::nullopt;
}

// Brings a number into the range 1 to 4294967295 instead of refusing it: 0 becomes 1, and
// 5000000000 becomes 4294967295. The clamp runs in 64 bits, before the narrowing cast could drop
// high bits.
std::uint32_t clamp_build_number(std::uint64_t n) {
  return static_cast<std::uint32_t>(
      std::clamp<std::uint64_t>(n, 1, std::numeric_limits<std::uint32_t>::max()));
}

// The comparison is exact, case included. It works because the codes passed in have been through
// parse_store_language, which returns the table's own spelling.
bool has_code(const std::vector<std::string>& codes, std::string_view code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

Status not_a_project_language(std::string_view code) {
  return make_error(
      fmt::format("{} is not one of the project's languages: add it with set_languages", code));
}

// The last return takes every name not matched above. A field added to kStoreTextLimits therefore
// needs its own branch here, or its text would land in short_description.
std::string& store_text_field(StoreText& text, std::string_view field) {
  if (field == "description") return text.description;
  if (field == "whats_new") return text.whats_new;
  if (field == "keywords") return text.keywords;
  if (field == "promo_text") return text.promo_text;
  return text.short_description;
}

// The language codes of an "add" or "remove" list; an element that is not text
// counts as the empty text, and the first one that is no store language is the error.
Result<std::vector<std::string>> language_list_arg(const McpJson& arguments,
                                                   std::string_view name) {
  std::vector<std::string> codes;
  const McpJson* list = arg(arguments, name);
  // A missing list is an empty one, so a call may give only "add" or only "remove".
  if (list == nullptr || !list->is_array()) return codes;
  for (const McpJson& element : *list) {
    const std::string text = element.is_string() ? element.get<std::string>() : "";
    MQ_ASSIGN_OR_RETURN(auto code, parse_store_language(text));
    codes.push_back(std::move(code));
  }
  return codes;
}

// The locale argument as a store language code.
Result<std::string> locale_arg(const McpJson& arguments) {
  auto text = required_str_arg(arguments, "locale");
  if (!text) return text;
  return parse_store_language(*text);
}

// Judges by name and kind of file, not by content: the extension is compared in lower case, so
// Shot.JPG passes, and the path must be absolute and lead to a regular file.
bool is_png_or_jpeg(const std::string& text) {
  // Checked first because the system calls behind is_regular_file end a path at its first NUL and
  // would look at a different, shorter name.
  if (cut_short_by_nul(text)) return false;
  const fs::path path(text);
  const std::string ext = ascii_lower(path_text(path.extension()));
  if (ext != ".png" && ext != ".jpg" && ext != ".jpeg") return false;
  // With the error code, a path that cannot be examined gives false instead of throwing.
  std::error_code ec;
  return path.is_absolute() && fs::is_regular_file(path, ec);
}

std::string no_screen(std::uint64_t n, std::string_view code, std::size_t count) {
  return fmt::format("no screen {}: {} has {}", n, code, count);
}

// The report without any store text, as set_app and set_languages answer.
ToolResult report_without_store_text(const fs::path& folder) {
  MQ_ASSIGN_OR_RETURN(auto report, project_report(folder));
  return add_full_store_text(std::move(report), std::nullopt);
}

// One member of a fresh report's object, null when absent.
ToolResult report_slice(const fs::path& folder, std::string_view member, const std::string& code) {
  MQ_ASSIGN_OR_RETURN(auto report, project_report(folder));
  const McpJson& part = report[std::string(member)];
  auto it = part.find(code);
  return it == part.end() ? McpJson(nullptr) : *it;
}

}  // namespace

Status apply_app_settings(const fs::path& folder, const McpJson& arguments) {
  // An empty identifier clears it; any other must follow its store's rule
  // (checked before the project is touched).
  if (auto id = trimmed_text_arg(arguments, "ios_bundle_id"); id && !id->empty()) {
    MQ_TRY(validate_ios_bundle_id(*id));
  }
  if (auto id = trimmed_text_arg(arguments, "android_package"); id && !id->empty()) {
    MQ_TRY(validate_android_package(*id));
  }
  MQ_ASSIGN_OR_RETURN(const ProjectLock lock, ProjectLock::acquire(folder));
  MQ_ASSIGN_OR_RETURN(ProjectState state, load_and_sync_project(folder, lock));

  const std::array<std::pair<std::string_view, std::string*>, 5> texts{{
      {"app_name", &state.app_name},
      {"project_slug", &state.project_slug},
      {"ios_bundle_id", &state.ios_bundle_id},
      {"android_package", &state.android_bundle_id},
      {"support_url", &state.support_url},
  }};
  for (const auto& [name, field] : texts) {
    if (auto text = trimmed_text_arg(arguments, name)) *field = std::move(*text);
  }
  // Runs only when the call names app_name, so a stored name that fails the check does not block a
  // call that changes, say, only support_url.
  if (arg(arguments, "app_name") != nullptr) MQ_TRY(check_app_name(state.app_name));
  const std::array<std::pair<std::string_view, std::string*>, 2> colours{{
      {"primary_color", &state.primary_color},
      {"secondary_color", &state.secondary_color},
  }};
  for (const auto& [name, field] : colours) {
    auto text = trimmed_text_arg(arguments, name);
    if (!text) continue;
    // The parsed colour is only a test; the trimmed text itself is what gets stored.
    if (!parse_hex_color(*text)) {
      return make_error(fmt::format("{} is a colour like #3B82F6, not {}", name, *text));
    }
    *field = std::move(*text);
  }
  if (auto exempt = bool_arg(arguments, "exempt_encryption")) state.exempt_encryption = *exempt;
  if (auto track = trimmed_text_arg(arguments, "play_track")) {
    // The names must match in lower case, so "Beta" is refused.
    if (*track != "internal" && *track != "alpha" && *track != "beta" && *track != "production") {
      return make_error(
          fmt::format("play_track is internal, alpha, beta or production, not {}", *track));
    }
    state.play_track = std::move(*track);
  }
  if (auto status = trimmed_text_arg(arguments, "play_release_status")) {
    if (*status != "draft" && *status != "completed") {
      return make_error(fmt::format("play_release_status is draft or completed, not {}", *status));
    }
    state.play_release_status = std::move(*status);
  }
  return save_project_state(folder, state);
}

// The explicit version is applied before the bump, so a call with both bumps the version it just
// gave, not the stored one. Build numbers are set last and do not depend on either.
Result<McpJson> apply_version_change(const fs::path& folder, const McpJson& arguments) {
  MQ_ASSIGN_OR_RETURN(const ProjectLock lock, ProjectLock::acquire(folder));
  MQ_ASSIGN_OR_RETURN(ProjectState state, load_and_sync_project(folder, lock));

  auto not_a_version = [](std::string_view v) {
    return make_error(fmt::format("{} is not a version the stores take; use numbers like 1.2.0", v));
  };
  if (auto version = trimmed_text_arg(arguments, "version")) {
    if (!is_valid_version(*version)) return not_a_version(*version);
    state.version = std::move(*version);
  }
  // This text is not trimmed, so the part must be given exactly: " minor" with a leading blank is
  // an error.
  if (auto bump = text_arg(arguments, "bump")) {
    std::optional<VersionPart> part;
    if (*bump == "major") part = VersionPart::Major;
    if (*bump == "minor") part = VersionPart::Minor;
    if (*bump == "patch") part = VersionPart::Patch;
    if (!part) return make_error(fmt::format("bump is major, minor or patch, not {}", *bump));
    // A part already at nine digits bumps to ten, which no store takes.
    std::string bumped = bump_version(state.version, *part);
    if (!is_valid_version(bumped)) return not_a_version(bumped);
    state.version = std::move(bumped);
  }
  // A negative, fractional or non-numeric value is passed over without an error, and the stored
  // number stays.
  if (auto n = whole_number(arg(arguments, "ios_build_number"))) {
    state.ios_build_number = clamp_build_number(*n);
  }
  if (auto n = whole_number(arg(arguments, "android_version_code"))) {
    state.android_version_code = clamp_build_number(*n);
  }
  if (auto flag = bool_arg(arguments, "auto_increment_build")) state.auto_increment_build = *flag;

  // Holds the values after clamping and bumping, which may differ from those in the call; it is
  // returned only if the save below succeeds.
  McpJson result{{"android_version_code", state.android_version_code},
                 {"auto_increment_build", state.auto_increment_build},
                 {"ios_build_number", state.ios_build_number},
                 {"version", state.version}};
  MQ_TRY(save_project_state(folder, state));
  return result;
}

// Removal comes before addition, so a code in both lists stays in the project but moves to the end
// of its languages. Keeping en-US is the job of edit_languages; this function removes whatever it
// is told to.
Status apply_language_changes(const fs::path& folder, const std::vector<std::string>& add,
                              const std::vector<std::string>& remove) {
  MQ_ASSIGN_OR_RETURN(const ProjectLock lock, ProjectLock::acquire(folder));
  MQ_ASSIGN_OR_RETURN(ProjectState state, load_and_sync_project(folder, lock));

  // A removed language keeps its screenshots, captions and store text in the file,
  // so adding it back finds them again.
  std::erase_if(state.locales, [&](const std::string& code) { return has_code(remove, code); });
  for (const std::string& code : add) {
    // Also covers a code repeated within the add list, since the first one has already been
    // pushed.
    if (has_code(state.locales, code)) continue;
    state.locales.push_back(code);
    // try_emplace makes an empty entry only where none exists; plain assignment would wipe the
    // screenshots kept from an earlier removal.
    state.locale_sources.try_emplace(code);
    state.locale_texts.try_emplace(code);
  }
  return save_project_state(folder, state);
}

// Length limits are checked by edit_store_text before it calls this, so another caller has to
// check them itself.
Status apply_store_text(const fs::path& folder, const std::string& code, const McpJson& arguments) {
  MQ_ASSIGN_OR_RETURN(const ProjectLock lock, ProjectLock::acquire(folder));
  MQ_ASSIGN_OR_RETURN(ProjectState state, load_and_sync_project(folder, lock));
  if (!has_code(state.locales, code)) return not_a_project_language(code);

  // Creates an empty entry for a language that has no store text yet.
  StoreText& text = state.store_texts[code];
  for (const StoreTextLimit& f : kStoreTextLimits) {
    if (auto value = trimmed_text_arg(arguments, f.field)) {
      store_text_field(text, f.field) = std::move(*value);
    }
  }
  return save_project_state(folder, state);
}

// Works on copies of the language's paths and captions, two lists matched by index, in the order
// captions, removals, additions. With screens A, B, C, D, captioning 4, removing [3, 2, 2] and
// adding E gives A, D, E, and D keeps its new caption.
Status apply_screen_changes(const fs::path& folder, const std::string& code,
                            const McpJson& arguments) {
  MQ_ASSIGN_OR_RETURN(const ProjectLock lock, ProjectLock::acquire(folder));
  MQ_ASSIGN_OR_RETURN(ProjectState state, load_and_sync_project(folder, lock));
  if (!has_code(state.locales, code)) return not_a_project_language(code);

  std::vector<std::string> paths = locale_sources_for(state, code);
  std::vector<CaptionPair> captions = locale_texts_for(state, code);
  // Makes every screen's caption slot exist, so that indexing below the screen count is valid in
  // both lists.
  if (captions.size() < paths.size()) captions.resize(paths.size());
  const std::size_t count = paths.size();

  // Every screen number of the call refers to the numbering before it.
  if (const McpJson* list = arg(arguments, "captions"); list != nullptr && list->is_array()) {
    for (const McpJson& caption : *list) {
      const std::optional<std::uint64_t> screen = whole_number(arg(caption, "screen"));
      if (!screen) return make_error("each caption needs its screen number");
      if (*screen < 1 || *screen > count) return make_error(no_screen(*screen, code, count));
      CaptionPair& pair = captions[*screen - 1];
      if (auto title = trimmed_text_arg(caption, "title")) pair.first = std::move(*title);
      if (auto subtitle = trimmed_text_arg(caption, "subtitle")) pair.second = std::move(*subtitle);
    }
  }

  std::vector<std::uint64_t> removals;
  if (const McpJson* list = arg(arguments, "remove"); list != nullptr && list->is_array()) {
    for (const McpJson& element : *list) {
      // An element that is no whole number becomes 0, which no screen has, and so fails the range
      // check.
      const std::uint64_t screen = whole_number(&element).value_or(0);
      if (screen < 1 || screen > count) return make_error(no_screen(screen, code, count));
      removals.push_back(screen);
    }
  }
  std::sort(removals.begin(), removals.end());
  // A number given twice must count once, or the second erase would take out the neighbour that
  // moved into its place.
  removals.erase(std::unique(removals.begin(), removals.end()), removals.end());
  // Going from the highest number down leaves the positions still to be erased unshifted.
  for (auto it = removals.rbegin(); it != removals.rend(); ++it) {
    const auto index = static_cast<std::ptrdiff_t>(*it - 1);
    paths.erase(paths.begin() + index);
    captions.erase(captions.begin() + index);
  }
  // Drops captions beyond the last screen; with 3 paths and 5 captions, an added screen would
  // otherwise get path 4 but caption 6.
  captions.resize(paths.size());

  if (const McpJson* list = arg(arguments, "add"); list != nullptr && list->is_array()) {
    for (const McpJson& added : *list) {
      auto path = text_arg(added, "path");
      if (!path) return make_error("each screen added needs its path");
      if (!is_png_or_jpeg(*path)) {
        return make_error(fmt::format("{} is not a PNG or JPEG file (an absolute path)", *path));
      }
      // Compared with the list after removals and earlier additions: a repeated path is added
      // once, a listed one is skipped along with its title and subtitle, and one removed in this
      // same call goes back in at the end.
      const bool listed = std::any_of(paths.begin(), paths.end(),
                                      [&](const std::string& p) { return path_equal(p, *path); });
      if (listed) continue;
      paths.push_back(*path);
      captions.emplace_back(trimmed_text_arg(added, "title").value_or(""),
                            trimmed_text_arg(added, "subtitle").value_or(""));
    }
  }

  state.locale_sources[code] = std::move(paths);
  state.locale_texts[code] = std::move(captions);
  return save_project_state(folder, state);
}

ToolResult edit_app(const McpJson& arguments) {
  MQ_ASSIGN_OR_RETURN(auto folder, resolve_project_arg(arguments));
  MQ_TRY(apply_app_settings(folder, arguments));
  return report_without_store_text(folder);
}

ToolResult edit_version(const McpJson& arguments) {
  MQ_ASSIGN_OR_RETURN(auto folder, resolve_project_arg(arguments));
  return apply_version_change(folder, arguments);
}

ToolResult edit_languages(const McpJson& arguments) {
  MQ_ASSIGN_OR_RETURN(auto folder, resolve_project_arg(arguments));
  MQ_ASSIGN_OR_RETURN(auto add, language_list_arg(arguments, "add"));
  MQ_ASSIGN_OR_RETURN(auto remove, language_list_arg(arguments, "remove"));
  // Tested on parsed codes, so "EN-us" is caught as well.
  if (has_code(remove, "en-US")) {
    return make_error("English (en-US) is always kept: it is the default language in both stores");
  }
  MQ_TRY(apply_language_changes(folder, add, remove));
  return report_without_store_text(folder);
}

ToolResult edit_store_text(const McpJson& arguments) {
  MQ_ASSIGN_OR_RETURN(auto folder, resolve_project_arg(arguments));
  MQ_ASSIGN_OR_RETURN(auto code, locale_arg(arguments));
  // All fields are measured before any is applied, so one text that is too long stops the whole
  // call. Lengths are of the trimmed text in code points, not bytes: 100 two-byte letters fit in
  // keywords, 101 do not.
  for (const StoreTextLimit& f : kStoreTextLimits) {
    auto value = trimmed_text_arg(arguments, f.field);
    if (!value) continue;
    const std::size_t chars = code_point_count(*value);
    if (chars > f.limit) {
      return make_error(fmt::format("{} is {} characters; the stores take at most {}. Nothing was saved.",
                                    f.field, chars, f.limit));
    }
  }
  MQ_TRY(apply_store_text(folder, code, arguments));
  return report_slice(folder, "store_text", code);
}

ToolResult edit_screens(const McpJson& arguments) {
  MQ_ASSIGN_OR_RETURN(auto folder, resolve_project_arg(arguments));
  MQ_ASSIGN_OR_RETURN(auto code, locale_arg(arguments));
  // A language outside the project is refused in here, under the lock, because the check needs the
  // loaded state.
  MQ_TRY(apply_screen_changes(folder, code, arguments));
  return report_slice(folder, "screens", code);
}

}  // namespace mq
