/*
 * Turns a ProjectState into the text of the project file and back. Reading parses the text,
 * refuses repeated fields, then feeds each top-level key to one dispatcher that checks its type
 * and stores it over the defaults. The first error anywhere below that is thrown, caught at the
 * public entry and returned as an error result, so a caller gets a whole record or none. Writing
 * builds the JSON tree field by field in the shapes the reader accepts. The end of the file holds
 * separate length and character checks for single text values.
 */
#include "src/project/project_state.h"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <set>

#include "src/core/json.h"
#include "src/core/text.h"

namespace mq {

namespace {

// Serves both directions, platform_type_text and platform_type_from_text, so a name that is
// written can be read again. A new platform also needs its name in the error text of
// read_platform.
constexpr std::array<std::pair<PlatformType, std::string_view>, 4> kPlatformTexts = {{
    {PlatformType::Desktop, "desktop"},
    {PlatformType::Ios, "ios"},
    {PlatformType::Android, "android"},
    {PlatformType::IosAndroid, "ios_android"},
}};

// The 39 field names, `bundle_id` included; a repeat of any of them fails a read.
const std::set<std::string, std::less<>> kProjectKeys = {
    "source_paths", "locale_sources", "manual_texts", "locale_texts", "primary_color",
    "secondary_color", "theme_prompt", "theme_history", "locale", "locales",
    "generated_urls", "output_paths", "logo_path", "logo_dest", "app_name", "project_slug",
    "bundle_id", "ios_bundle_id", "android_bundle_id", "platform_type", "export_ios",
    "export_android", "ios_targets", "android_targets", "desktop_targets", "version",
    "ios_build_number", "android_version_code", "auto_increment_build",
    "provisioning_profile", "ios_artifact_path", "android_artifact_path", "store_texts",
    "support_url", "exempt_encryption", "play_track", "play_release_status", "releases",
    "android_key_alias"};
// Used by check_duplicates alone; the names match the ones read_store_text handles, and a key
// added there but not here could be repeated without an error.
const std::set<std::string, std::less<>> kStoreTextKeys = {
    "description", "keywords", "promo_text", "whats_new", "short_description"};
// The same five names that read_release requires.
const std::set<std::string, std::less<>> kReleaseKeys = {"at", "platform", "version", "build",
                                                         "action"};

// A read failure travels as this exception inside the reader only.
struct ReadError {
  std::string text;
};

// May be called only from code reached inside the try block of project_state_from_json, since
// nothing else in this file catches ReadError.
[[noreturn]] void fail(std::string text) { throw ReadError{std::move(text)}; }

// Describes the value found, for error messages. Scalars carry their value, while arrays and
// objects give only their kind, so a large list does not end up in the message. The parser stores
// negative integers as signed and the others as unsigned, hence the two integer cases.
std::string kind_of(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", j.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", j.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", j.get<std::uint64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", j.get<double>());
    case Json::value_t::string: return fmt::format("string \"{}\"", j.get_ref<const std::string&>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

// A `version` given as the number 3 fails with "invalid type for `version`: integer `3`, expected
// a string".
[[noreturn]] void wrong_type(std::string_view field, const Json& j, std::string_view expected) {
  fail(fmt::format("invalid type for `{}`: {}, expected {}", field, kind_of(j), expected));
}

std::string read_string(std::string_view field, const Json& j) {
  if (!j.is_string()) wrong_type(field, j, "a string");
  return j.get<std::string>();
}

bool read_bool(std::string_view field, const Json& j) {
  if (!j.is_boolean()) wrong_type(field, j, "a boolean");
  return j.get<bool>();
}

// Negative numbers and anything written with a fraction are refused by type, even 7.0. The range
// is tested on the 64-bit value before the cast, so 4294967296 is an error rather than wrapping to
// 0.
std::uint32_t read_u32(std::string_view field, const Json& j) {
  if (!j.is_number_unsigned()) wrong_type(field, j, "u32");
  const auto v = j.get<std::uint64_t>();
  if (v > std::numeric_limits<std::uint32_t>::max()) {
    fail(fmt::format("invalid value for `{}`: integer `{}`, expected u32", field, v));
  }
  return static_cast<std::uint32_t>(v);
}

// Hands back the same value, not a copy, so callers can loop over the call directly; the reference
// is good for as long as `j` is.
const Json& read_array(std::string_view field, const Json& j) {
  if (!j.is_array()) wrong_type(field, j, "a sequence");
  return j;
}

const Json& read_object(std::string_view field, const Json& j) {
  if (!j.is_object()) wrong_type(field, j, "a map");
  return j;
}

// One element of the wrong type fails the whole list, and the error names the field, not the
// position.
std::vector<std::string> read_strings(std::string_view field, const Json& j) {
  std::vector<std::string> out;
  for (const Json& e : read_array(field, j)) out.push_back(read_string(field, e));
  return out;
}

// Takes a list of any length. The loaders in project_file.cpp then bring the target lists to their
// fixed lengths with pad_export_targets: an `android_targets` of [false] becomes [false, true].
std::vector<bool> read_bools(std::string_view field, const Json& j) {
  std::vector<bool> out;
  for (const Json& e : read_array(field, j)) out.push_back(read_bool(field, e));
  return out;
}

// The size is tested before indexing: ["a"] fails with "invalid length 1", and a third element is
// refused rather than dropped.
std::pair<std::string, std::string> read_pair(std::string_view field, const Json& j) {
  const Json& a = read_array(field, j);
  if (a.size() != 2) {
    fail(fmt::format("invalid length {} for `{}`, expected a tuple of size 2", a.size(), field));
  }
  return {read_string(field, a[0]), read_string(field, a[1])};
}

std::vector<std::pair<std::string, std::string>> read_pairs(std::string_view field,
                                                            const Json& j) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Json& e : read_array(field, j)) out.push_back(read_pair(field, e));
  return out;
}

// An unknown name is an error, not a fallback to some default platform. Shapes other than the two
// accepted below, such as {"ios": 1} or an object with two keys, end in wrong_type.
PlatformType read_platform(const Json& j) {
  auto from = [](std::string_view text) {
    if (auto t = platform_type_from_text(text)) return *t;
    fail(fmt::format(
        "unknown variant `{}`, expected one of `desktop`, `ios`, `android`, `ios_android`", text));
  };
  if (j.is_string()) return from(j.get_ref<const std::string&>());
  // The externally tagged form {"ios": null} means the same as "ios".
  if (j.is_object() && j.size() == 1 && j.begin().value().is_null()) return from(j.begin().key());
  wrong_type("platform_type", j, "a platform type");
}

// Fields missing from the object keep the defaults of StoreText and unknown keys are skipped. A
// type error names the inner key, such as `keywords`, without the language.
StoreText read_store_text(const Json& j) {
  StoreText t;
  for (const auto& [key, value] : read_object("store_texts", j).items()) {
    if (key == "description") t.description = read_string(key, value);
    else if (key == "keywords") t.keywords = read_string(key, value);
    else if (key == "promo_text") t.promo_text = read_string(key, value);
    else if (key == "whats_new") t.whats_new = read_string(key, value);
    else if (key == "short_description") t.short_description = read_string(key, value);
  }
  return t;
}

// Unlike the rest of the record, a release has no optional fields: one incomplete entry fails the
// whole read. The object test comes first so that a value of another kind is reported as a wrong
// type and not as a missing field.
ReleaseRecord read_release(const Json& j) {
  read_object("releases", j);
  // Looking up an absent key with [] on a const JSON object is undefined, so presence is settled
  // for all five keys before the reads below.
  for (const char* key : {"at", "platform", "version", "build", "action"}) {
    if (!j.contains(key)) fail(fmt::format("missing field `{}`", key));
  }
  ReleaseRecord r;
  r.at = read_string("at", j["at"]);
  r.platform = read_string("platform", j["platform"]);
  r.version = read_string("version", j["version"]);
  r.build = read_u32("build", j["build"]);
  r.action = read_string("action", j["action"]);
  return r;
}

// A repeated key fails the read where the key is one of the record's own fields:
// at the top, inside a store text and inside a release. Repeated language codes in
// the maps keep the later value.
void check_duplicates(const std::vector<DuplicateKey>& duplicates) {
  // `object` is the path of the object that holds the repeated key, empty for the top level.
  // Unknown keys may repeat, because they are skipped anyway.
  for (const DuplicateKey& d : duplicates) {
    const bool top = d.object.empty() && kProjectKeys.count(d.key);
    // The prefix "/store_texts/" is 13 characters long, so the search from 13 asks whether the
    // path goes deeper than the language: "/store_texts/en-US" counts, "/store_texts/en-US/x" does
    // not.
    const bool store_text = d.object.rfind("/store_texts/", 0) == 0 &&
                            d.object.find('/', 13) == std::string::npos &&
                            kStoreTextKeys.count(d.key);
    // The same test with a 10-character prefix: "/releases/0" is a release itself, while a longer
    // path lies inside one.
    const bool release = d.object.rfind("/releases/", 0) == 0 &&
                         d.object.find('/', 10) == std::string::npos && kReleaseKeys.count(d.key);
    if (top || store_text || release) fail(fmt::format("duplicate field `{}`", d.key));
  }
}

// Stores one top-level key; a key the file lacks leaves its field at the default. Null is accepted
// for `logo_path` alone and is a type error for every other known field. Skipped keys leave no
// trace in the state, so the next save drops them. A new field needs a branch here, a line in
// project_state_to_json and its name in kProjectKeys.
void read_field(ProjectState& s, const std::string& key, const Json& v) {
  if (key == "source_paths") s.source_paths = read_strings(key, v);
  else if (key == "locale_sources") {
    s.locale_sources.clear();
    for (const auto& [lang, list] : read_object(key, v).items()) s.locale_sources[lang] = read_strings(key, list);
  } else if (key == "manual_texts") s.manual_texts = read_pairs(key, v);
  else if (key == "locale_texts") {
    s.locale_texts.clear();
    for (const auto& [lang, list] : read_object(key, v).items()) s.locale_texts[lang] = read_pairs(key, list);
  } else if (key == "primary_color") s.primary_color = read_string(key, v);
  else if (key == "secondary_color") s.secondary_color = read_string(key, v);
  else if (key == "theme_prompt") s.theme_prompt = read_string(key, v);
  else if (key == "theme_history") s.theme_history = read_strings(key, v);
  else if (key == "locale") s.locale = read_string(key, v);
  else if (key == "locales") s.locales = read_strings(key, v);
  else if (key == "generated_urls") s.generated_urls = read_strings(key, v);
  else if (key == "output_paths") s.output_paths = read_pairs(key, v);
  else if (key == "logo_path") {
    // The writer stores a missing logo path as null, so this branch is needed to read its own
    // files back.
    if (v.is_null()) s.logo_path.reset();
    else s.logo_path = read_string(key, v);
  } else if (key == "logo_dest") s.logo_dest = read_string(key, v);
  else if (key == "app_name") s.app_name = read_string(key, v);
  else if (key == "project_slug") s.project_slug = read_string(key, v);
  else if (key == "bundle_id") s.bundle_id = read_string(key, v);
  else if (key == "ios_bundle_id") s.ios_bundle_id = read_string(key, v);
  else if (key == "android_bundle_id") s.android_bundle_id = read_string(key, v);
  else if (key == "platform_type") s.platform_type = read_platform(v);
  else if (key == "export_ios") s.export_ios = read_bool(key, v);
  else if (key == "export_android") s.export_android = read_bool(key, v);
  else if (key == "ios_targets") s.ios_targets = read_bools(key, v);
  else if (key == "android_targets") s.android_targets = read_bools(key, v);
  else if (key == "desktop_targets") s.desktop_targets = read_bools(key, v);
  else if (key == "version") s.version = read_string(key, v);
  else if (key == "ios_build_number") s.ios_build_number = read_u32(key, v);
  else if (key == "android_version_code") s.android_version_code = read_u32(key, v);
  else if (key == "auto_increment_build") s.auto_increment_build = read_bool(key, v);
  else if (key == "provisioning_profile") s.provisioning_profile = read_string(key, v);
  else if (key == "ios_artifact_path") s.ios_artifact_path = read_string(key, v);
  else if (key == "android_artifact_path") s.android_artifact_path = read_string(key, v);
  else if (key == "store_texts") {
    s.store_texts.clear();
    for (const auto& [lang, text] : read_object(key, v).items()) s.store_texts[lang] = read_store_text(text);
  } else if (key == "support_url") s.support_url = read_string(key, v);
  else if (key == "exempt_encryption") s.exempt_encryption = read_bool(key, v);
  else if (key == "play_track") s.play_track = read_string(key, v);
  else if (key == "play_release_status") s.play_release_status = read_string(key, v);
  else if (key == "releases") {
    s.releases.clear();
    for (const Json& r : read_array(key, v)) s.releases.push_back(read_release(r));
  } else if (key == "android_key_alias") s.android_key_alias = read_string(key, v);
  // Any other key is skipped with its value.
}

// Writes the two-element arrays that read_pair demands. Json::array is spelled out because the
// library can take a brace list of string-led pairs for an object.
Json pairs_json(const std::vector<std::pair<std::string, std::string>>& pairs) {
  Json a = Json::array();
  for (const auto& [first, second] : pairs) a.push_back(Json::array({first, second}));
  return a;
}

// Starting from Json::array() makes an empty list come out as []; a default Json would be null,
// which read_strings refuses.
Json strings_json(const std::vector<std::string>& list) {
  Json a = Json::array();
  for (const auto& s : list) a.push_back(s);
  return a;
}

// Iterating a vector<bool> yields proxy objects, so each one is converted to a plain bool before
// it becomes JSON.
Json bools_json(const std::vector<bool>& list) {
  Json a = Json::array();
  for (bool b : list) a.push_back(b);
  return a;
}

}  // namespace

std::string_view platform_type_text(PlatformType t) {
  for (const auto& [type, text] : kPlatformTexts) {
    if (type == t) return text;
  }
  // Reached only by a value outside the enum's listed names; it keeps the text one that
  // read_platform accepts.
  return "ios_android";
}

// The match is exact, case included: "ios" is found, "iOS" gives nothing.
std::optional<PlatformType> platform_type_from_text(std::string_view text) {
  for (const auto& [type, t] : kPlatformTexts) {
    if (t == text) return type;
  }
  return std::nullopt;
}

// `bundle_id` is read but deliberately absent here: migrate_project_state copies it into whichever
// of the two store identifiers is empty, and a saved file carries only those. The maps start as
// Json::object() so that an empty one is written as {} and not as null, which read_object would
// refuse. An error result can come only from dump_file_json.
Result<std::string> project_state_to_json(const ProjectState& s) {
  Json j = Json::object();
  j["source_paths"] = strings_json(s.source_paths);
  j["locale_sources"] = Json::object();
  for (const auto& [lang, list] : s.locale_sources) j["locale_sources"][lang] = strings_json(list);
  j["manual_texts"] = pairs_json(s.manual_texts);
  j["locale_texts"] = Json::object();
  for (const auto& [lang, list] : s.locale_texts) j["locale_texts"][lang] = pairs_json(list);
  j["primary_color"] = s.primary_color;
  j["secondary_color"] = s.secondary_color;
  j["theme_prompt"] = s.theme_prompt;
  j["theme_history"] = strings_json(s.theme_history);
  j["locale"] = s.locale;
  j["locales"] = strings_json(s.locales);
  j["generated_urls"] = strings_json(s.generated_urls);
  j["output_paths"] = pairs_json(s.output_paths);
  // Both arms are wrapped in Json because a conditional expression needs one common type.
  j["logo_path"] = s.logo_path ? Json(*s.logo_path) : Json(nullptr);
  j["logo_dest"] = s.logo_dest;
  j["app_name"] = s.app_name;
  j["project_slug"] = s.project_slug;
  j["ios_bundle_id"] = s.ios_bundle_id;
  j["android_bundle_id"] = s.android_bundle_id;
  j["platform_type"] = std::string(platform_type_text(s.platform_type));
  j["export_ios"] = s.export_ios;
  j["export_android"] = s.export_android;
  j["ios_targets"] = bools_json(s.ios_targets);
  j["android_targets"] = bools_json(s.android_targets);
  j["desktop_targets"] = bools_json(s.desktop_targets);
  j["version"] = s.version;
  j["ios_build_number"] = s.ios_build_number;
  j["android_version_code"] = s.android_version_code;
  j["auto_increment_build"] = s.auto_increment_build;
  j["provisioning_profile"] = s.provisioning_profile;
  j["ios_artifact_path"] = s.ios_artifact_path;
  j["android_artifact_path"] = s.android_artifact_path;
  j["store_texts"] = Json::object();
  for (const auto& [lang, t] : s.store_texts) {
    Json o = Json::object();
    o["description"] = t.description;
    o["keywords"] = t.keywords;
    o["promo_text"] = t.promo_text;
    o["whats_new"] = t.whats_new;
    o["short_description"] = t.short_description;
    j["store_texts"][lang] = std::move(o);
  }
  j["support_url"] = s.support_url;
  j["exempt_encryption"] = s.exempt_encryption;
  j["play_track"] = s.play_track;
  j["play_release_status"] = s.play_release_status;
  j["releases"] = Json::array();
  for (const auto& r : s.releases) {
    Json o = Json::object();
    o["at"] = r.at;
    o["platform"] = r.platform;
    o["version"] = r.version;
    o["build"] = r.build;
    o["action"] = r.action;
    j["releases"].push_back(std::move(o));
  }
  j["android_key_alias"] = s.android_key_alias;
  return dump_file_json(j);
}

// Text that is not JSON returns the parser's error before the try block is entered.
Result<ProjectState> project_state_from_json(std::string_view text) {
  MQ_ASSIGN_OR_RETURN(auto parsed, parse_json_with_duplicates(text));
  try {
    // Works from the parser's separate list, since the parsed objects hold each key once. Running
    // first, it reports a repeated field ahead of any type error in the same file.
    check_duplicates(parsed.duplicates);
    const Json& root = parsed.value;
    // A file holding just [] fails with "invalid type: sequence, expected struct ProjectState".
    if (!root.is_object()) {
      fail(fmt::format("invalid type: {}, expected struct ProjectState", kind_of(root)));
    }
    // Fields missing from the file get their values from ProjectState itself, not from
    // default_project_state(), which the loaders use when there is no parsed record.
    ProjectState s;
    for (const auto& [key, value] : root.items()) read_field(s, key, value);
    return s;
  } catch (const ReadError& e) {
    // Only ReadError becomes a result; other exceptions, such as a failed allocation, pass through
    // to the caller.
    return make_error(e.text);
  }
}

namespace {

// A control character (C0 or DEL) in a one-line name: Gradle, XML and shell files
// cannot all hold one as it stands, and no name needs one.
Status check_no_control_character(std::string_view label, std::string_view text) {
  for (char ch : text) {
    // Where char is signed, the bytes of non-ASCII UTF-8 are negative and would pass for values
    // below 0x20. With the cast, the 0xC3 that begins "é" is 195 and is let through.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      return make_error(
          fmt::format("{} may not hold a line break, tab or other control character", label));
    }
  }
  return {};
}

}  // namespace

// The limit counts code points, not bytes, so an accented or Chinese letter costs the same as an
// ASCII one. An empty name passes.
Status check_app_name(std::string_view text) {
  const std::size_t n = code_point_count(text);
  if (n > kAppNameMaxChars) {
    return make_error(fmt::format("The app name is {} characters long; it may have at most {}", n,
                                  kAppNameMaxChars));
  }
  return check_no_control_character("The app name", text);
}

// The size limit here is in bytes, unlike the app name's, and is tested before the characters are
// scanned. An empty alias passes.
Status check_key_alias(std::string_view text) {
  MQ_TRY(check_text_field("The key alias", text));
  return check_no_control_character("The key alias", text);
}

// Checks size only, so line breaks are allowed and a text of exactly the limit passes. The message
// gives the text's size in bytes but the limit in KiB, by a shift of 10 bits.
Status check_text_field(std::string_view label, std::string_view text) {
  if (text.size() <= kTextFieldMaxBytes) return {};
  return make_error(fmt::format("{} is {} bytes long; a text field holds at most {} KiB", label, text.size(),
                                kTextFieldMaxBytes >> 10));
}

}  // namespace mq
