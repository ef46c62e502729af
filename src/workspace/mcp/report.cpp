#include "src/workspace/mcp/report.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/project/project_file.h"
#include "src/workspace/accounts/android_signing.h"
#include "src/workspace/accounts/credential_checks.h"
#include "src/workspace/jobs/build/build_inputs.h"
#include "src/workspace/mcp/catalogue.h"
#include "src/workspace/mcp/project_access.h"
#include "src/workspace/mod/kept_folders.h"
#include "src/workspace/mod/output_summary.h"
#include "src/workspace/mod/project_reads.h"
#include "src/workspace/stores/store_languages.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReportedReleases = 10;

// The report is written as text straight away, member by member in the order
// McpJson keeps them (keys sorted by their bytes), exactly as writing the value
// would give it: the report has a few hundred values, and building them as a
// tree only to write it out was most of a get_project.
// Written inside a JSON string (a reply's tool text, straight into the reply
// line), each quote and backslash of the report is escaped once more.
class ReportText {
 public:
  // The report goes after `start`, inside a JSON string when `in_string`.
  explicit ReportText(std::string start = {}, bool in_string = false)
      : out(std::move(start)), in_string_(in_string), quote_(in_string ? "\\\"" : "\"") {}

  std::string out;

  // The next member of the open object: a comma unless it is the first.
  ReportText& key(std::string_view name) {
    comma();
    out += quote_;
    out += name;  // one of the report's own member names: a plain ASCII word
    out += quote_;
    out += ':';
    fresh_ = true;
    return *this;
  }
  // A member named by a text of the project file (a language code), which may
  // hold quotes, backslashes or control characters: escaped like a string value.
  ReportText& text_key(const std::string& name) {
    string(name);
    out += ':';
    fresh_ = true;
    return *this;
  }
  void open_object() { begin('{'); }
  void close_object() { end('}'); }
  void open_array() { begin('['); }
  void close_array() { end(']'); }

  void string(const std::string& text) {
    comma();
    if (in_string_) {
      append_json_string_in_string(out, text);
    } else {
      append_json_string(out, text);
    }
  }
  void string(std::string_view text) { string(std::string(text)); }
  void string(const char* text) { string(std::string(text)); }
  void boolean(bool value) {
    comma();
    out += value ? "true" : "false";
  }
  void number(std::uint64_t value) {
    comma();
    out += std::to_string(value);
  }
  void null() {
    comma();
    out += "null";
  }

 private:
  void comma() {
    if (!fresh_) out += ',';
    fresh_ = false;
  }
  void begin(char bracket) {
    comma();
    out += bracket;
    fresh_ = true;
  }
  void end(char bracket) {
    out += bracket;
    fresh_ = false;
  }
  bool in_string_;
  std::string_view quote_;
  bool fresh_ = true;
};

void write_check_rows(ReportText& w, const std::vector<CheckRow>& rows) {
  w.open_array();
  for (const CheckRow& row : rows) {
    w.open_object();
    w.key("check").string(row.label);
    w.key("detail").string(row.detail);
    w.key("ok").boolean(row.ok);
    w.close_object();
  }
  w.close_array();
}

template <typename T>
const std::vector<T>& entry_or_none(const std::map<std::string, std::vector<T>>& map, const std::string& code) {
  static const std::vector<T> kNone;
  const auto it = map.find(code);
  return it == map.end() ? kNone : it->second;
}

void write_screens(ReportText& w, const ProjectState& state, const std::string& code) {
  const std::vector<std::string>& paths = entry_or_none(state.locale_sources, code);
  const std::vector<CaptionPair>& captions = entry_or_none(state.locale_texts, code);
  static const CaptionPair kNoCaption;
  const std::vector<bool> regular = regular_files_at(paths);
  w.open_array();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const CaptionPair& caption = i < captions.size() ? captions[i] : kNoCaption;
    w.open_object();
    w.key("exists").boolean(regular[i]);
    w.key("path").string(paths[i]);
    w.key("screen").number(i + 1);
    w.key("subtitle").string(caption.second);
    w.key("title").string(caption.first);
    w.close_object();
  }
  w.close_array();
}

const std::string& store_text_field(const StoreText& text, std::string_view field) {
  if (field == "description") return text.description;
  if (field == "whats_new") return text.whats_new;
  if (field == "keywords") return text.keywords;
  if (field == "promo_text") return text.promo_text;
  return text.short_description;
}

// The store-text limits in the order of their names.
const std::vector<StoreTextLimit>& sorted_store_text_limits() {
  static const std::vector<StoreTextLimit> sorted = [] {
    std::vector<StoreTextLimit> limits(kStoreTextLimits.begin(), kStoreTextLimits.end());
    std::sort(limits.begin(), limits.end(),
              [](const StoreTextLimit& a, const StoreTextLimit& b) { return a.field < b.field; });
    return limits;
  }();
  return sorted;
}

void write_store_text(ReportText& w, const ProjectState& state, const std::string& code, bool with_text) {
  static const StoreText kNoText;
  const auto it = state.store_texts.find(code);
  const StoreText& text = it == state.store_texts.end() ? kNoText : it->second;
  w.open_object();
  for (const StoreTextLimit& f : sorted_store_text_limits()) {
    const std::string& value = store_text_field(text, f.field);
    w.key(f.field).open_object();
    w.key("chars").number(code_point_count(value));
    w.key("limit").number(f.limit);
    if (with_text) w.key("text").string(value);
    w.close_object();
  }
  w.close_object();
}

void write_built_file(ReportText& w, const std::optional<ListedFile>& file) {
  if (!file) {
    w.null();
    return;
  }
  w.open_object();
  w.key("made").string(relative_age(file->modified));
  w.key("path").string(path_text(file->path));
  w.close_object();
}

void write_credentials(ReportText& w, const fs::path& folder, const ProjectState& state,
                       const Settings& settings, platform::CredentialStore& store) {
  const CredentialChecks checks = credential_checks(folder);
  const AndroidSigning signing =
      android_signing(folder, settings.android_keystore_path, default_key_alias(state), store);
  // Only the check rows go out: the keystore password itself never does.
  w.open_object();
  w.key("android_upload_key");
  write_check_rows(w, android_signing_checks(signing));
  w.key("app_store");
  write_check_rows(w, checks.app_store);
  w.key("apple_identity").string(settings.apple_identity);
  w.key("google_play");
  write_check_rows(w, checks.google_play);
  w.key("provisioning_profile").string(state.provisioning_profile);
  w.close_object();
}

void write_build_readiness(ReportText& w, const fs::path& folder, const ProjectState& state,
                           const Settings& settings, platform::CredentialStore& store) {
  const BuildInputs inputs = gather_build_inputs(folder, state, settings);
  auto check = [&](std::string_view key, std::string_view script) {
    const std::optional<std::string> blocker = build_blocker(inputs, script, store);
    w.key(key).string(blocker ? *blocker : std::string("ready"));
  };
  w.open_object();
  // In the order of their names: aab, apk, ios.
  if (involves_android(state.platform_type)) {
    check("aab", "build_android_release.sh");
    check("apk", "build_apk.sh");
  }
  if (involves_ios(state.platform_type)) check("ios", "build_ios_distribution.sh");
  w.close_object();
}

void write_releases(ReportText& w, const ProjectState& state) {
  const std::size_t n = std::min(state.releases.size(), kReportedReleases);
  w.open_array();
  for (std::size_t i = 0; i < n; ++i) {
    const ReleaseRecord& r = state.releases[i];
    w.open_object();
    w.key("action").string(r.action);
    w.key("at").string(r.at);
    w.key("build").number(r.build);
    w.key("platform").string(r.platform);
    w.key("version").string(r.version);
    w.close_object();
  }
  w.close_array();
}

// Which store texts the report carries in full.
struct FullText {
  bool all = true;                      // every language's
  std::optional<std::string> language;  // else only this one's (none: no language's)
  bool of(const std::string& code) const { return all || (language && *language == code); }
};

void write_snapshot(ReportText& w, const fs::path& folder, const ProjectState& state,
                    const Settings& settings, platform::CredentialStore& store,
                    const FullText& full) {
  // An object keyed by language holds each code once, in the order of the codes.
  const std::set<std::string> codes(state.locales.begin(), state.locales.end());
  const BuildOutputs outputs =
      output_folder_summary(folder, state.ios_artifact_path, state.android_artifact_path);

  w.out.reserve(w.out.size() + 4096 + state.locales.size() * 2048);
  w.open_object();
  w.key("android_package").string(state.android_bundle_id);
  w.key("android_version_code").number(state.android_version_code);
  w.key("app_name").string(state.app_name);
  w.key("auto_increment_build").boolean(state.auto_increment_build);
  w.key("build_readiness");
  write_build_readiness(w, folder, state, settings, store);
  w.key("builds_made").open_object();
  w.key("aab");
  write_built_file(w, outputs.aab);
  w.key("apk");
  write_built_file(w, outputs.apk);
  w.key("ipa");
  write_built_file(w, outputs.ipa);
  w.close_object();
  w.key("credentials");
  write_credentials(w, folder, state, settings, store);
  w.key("exempt_encryption").boolean(state.exempt_encryption);
  w.key("ios_build_number").number(state.ios_build_number);
  w.key("ios_bundle_id").string(state.ios_bundle_id);
  w.key("languages").open_array();
  for (const std::string& code : state.locales) {
    w.open_object();
    w.key("code").string(code);
    w.key("name").string(store_language_name(code));
    w.close_object();
  }
  w.close_array();
  w.key("platform").string(platform_label(state.platform_type));
  w.key("play_release_status").string(state.play_release_status);
  w.key("play_track").string(state.play_track);
  w.key("primary_color").string(state.primary_color);
  w.key("project").string(path_text(folder));
  w.key("project_slug").string(state.project_slug);
  w.key("releases");
  write_releases(w, state);
  w.key("screens").open_object();
  for (const std::string& code : codes) {
    w.text_key(code);
    write_screens(w, state, code);
  }
  w.close_object();
  w.key("screenshots_generated").number(state.output_paths.size());
  w.key("secondary_color").string(state.secondary_color);
  w.key("store_text").open_object();
  for (const std::string& code : codes) {
    w.text_key(code);
    write_store_text(w, state, code, full.of(code));
  }
  w.close_object();
  w.key("support_url").string(state.support_url);
  w.key("version").string(state.version);
  w.close_object();
}

std::string snapshot_text(const fs::path& folder, const ProjectState& state,
                          const Settings& settings, platform::CredentialStore& store,
                          const FullText& full) {
  ReportText w;
  write_snapshot(w, folder, state, settings, store, full);
  return std::move(w.out);
}

}  // namespace

McpJson project_snapshot_json(const fs::path& folder, const ProjectState& state,
                              const Settings& settings, platform::CredentialStore& store) {
  return McpJson::parse(snapshot_text(folder, state, settings, store, FullText{}));
}

Result<McpJson> project_report(const fs::path& folder, platform::CredentialStore& store) {
  MQ_ASSIGN_OR_RETURN(auto state, load_and_sync_project(folder));
  return project_snapshot_json(folder, state, load_settings(), store);
}

McpJson add_full_store_text(McpJson report, const std::optional<std::string>& language) {
  auto it = report.find("store_text");
  if (it == report.end() || !it->is_object()) return report;
  for (auto& [code, fields] : it->items()) {
    if (language && code == *language) continue;
    if (!fields.is_object()) continue;
    for (auto& [name, field] : fields.items()) {
      (void)name;
      if (field.is_object()) field.erase("text");
    }
  }
  return report;
}

namespace {

// The get_project report written into `w`: the project loaded and synced, every
// store text dropped but that of the "language" argument (exact match, text only).
Status write_get_project(ReportText& w, const McpJson& arguments) {
  // The report asks for the same ".env" files and folder listings from several of
  // its parts. It only reads (a sync's save forgets what was kept), while the other
  // tools run programs that may write anything: the scope is this tool's alone.
  const ProjectReadsOnce reads_once;
  MQ_ASSIGN_OR_RETURN(auto folder, resolve_project_arg(arguments));
  MQ_ASSIGN_OR_RETURN(auto state, load_and_sync_project(folder));
  FullText full{false, std::nullopt};
  if (arguments.is_object()) {
    auto it = arguments.find("language");
    if (it != arguments.end() && it->is_string()) full.language = it->get<std::string>();
  }
  write_snapshot(w, folder, state, load_settings(), platform::system_credential_store(), full);
  return {};
}

}  // namespace

ToolResult get_project_tool(const McpJson& arguments) {
  ReportText w;
  MQ_TRY(write_get_project(w, arguments));
  return McpJson::parse(w.out);
}

Result<std::string> get_project_reply_line(const McpJson& id, const McpJson& arguments) {
  ReportText w(tool_text_reply_head(id), true);
  MQ_TRY(write_get_project(w, arguments));
  append_tool_text_reply_tail(w.out);
  return std::move(w.out);
}

}  // namespace mq
