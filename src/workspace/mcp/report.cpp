#include "src/workspace/mcp/report.h"

#include <sys/stat.h>

#include <algorithm>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/project/project_file.h"
#include "src/workspace/accounts/android_signing.h"
#include "src/workspace/accounts/credential_checks.h"
#include "src/workspace/jobs/build/build_inputs.h"
#include "src/workspace/mcp/catalogue.h"
#include "src/workspace/mcp/project_access.h"
#include "src/workspace/mod/project_reads.h"
#include "src/workspace/view/output_summary.h"
#include "src/workspace/stores/store_languages.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReportedReleases = 10;

// The values are built member by member straight into their map or vector: an
// initializer list of pairs would make an array of each pair, check it and copy
// it, and the report has a few hundred of them.

McpJson check_rows_json(const std::vector<CheckRow>& rows) {
  McpJson::array_t out;
  out.reserve(rows.size());
  for (const CheckRow& row : rows) {
    McpJson::object_t r;
    r.emplace("check", row.label);
    r.emplace("detail", row.detail);
    r.emplace("ok", row.ok);
    out.emplace_back(std::move(r));
  }
  return McpJson(std::move(out));
}

// What fs::is_regular_file says of the path, without making an fs::path of it.
bool is_regular_file_at(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

McpJson screens_json(const ProjectState& state, const std::string& code) {
  const std::vector<std::string> paths = locale_sources_for(state, code);
  const std::vector<CaptionPair> captions = locale_texts_for(state, code);
  McpJson::array_t screens;
  screens.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const bool exists = !cut_short_by_nul(paths[i]) && is_regular_file_at(paths[i]);
    const CaptionPair caption = i < captions.size() ? captions[i] : CaptionPair{};
    McpJson::object_t screen;
    screen.emplace("exists", exists);
    screen.emplace("path", paths[i]);
    screen.emplace("screen", i + 1);
    screen.emplace("subtitle", caption.second);
    screen.emplace("title", caption.first);
    screens.emplace_back(std::move(screen));
  }
  return McpJson(std::move(screens));
}

const std::string& store_text_field(const StoreText& text, std::string_view field) {
  if (field == "description") return text.description;
  if (field == "whats_new") return text.whats_new;
  if (field == "keywords") return text.keywords;
  if (field == "promo_text") return text.promo_text;
  return text.short_description;
}

McpJson store_text_json(const ProjectState& state, const std::string& code) {
  static const StoreText kNoText;
  const auto it = state.store_texts.find(code);
  const StoreText& text = it == state.store_texts.end() ? kNoText : it->second;
  McpJson::object_t fields;
  for (const StoreTextLimit& f : kStoreTextLimits) {
    const std::string& value = store_text_field(text, f.field);
    McpJson::object_t field;
    field.emplace("chars", code_point_count(value));
    field.emplace("limit", f.limit);
    field.emplace("text", value);
    fields.insert_or_assign(std::string(f.field), std::move(field));
  }
  return McpJson(std::move(fields));
}

McpJson built_file_json(const std::optional<ListedFile>& file) {
  return file ? build_output_json(*file) : McpJson(nullptr);
}

McpJson credentials_json(const fs::path& folder, const ProjectState& state,
                         const Settings& settings, platform::CredentialStore& store) {
  const CredentialChecks checks = credential_checks(folder);
  const AndroidSigning signing =
      android_signing(folder, settings.android_keystore_path, default_key_alias(state), store);
  // Only the check rows go out: the keystore password itself never does.
  return McpJson{{"android_upload_key", check_rows_json(android_signing_checks(signing))},
                 {"app_store", check_rows_json(checks.app_store)},
                 {"apple_identity", settings.apple_identity},
                 {"google_play", check_rows_json(checks.google_play)},
                 {"provisioning_profile", state.provisioning_profile}};
}

McpJson build_readiness_json(const fs::path& folder, const ProjectState& state,
                             const Settings& settings, platform::CredentialStore& store) {
  McpJson readiness = McpJson::object();
  const BuildInputs inputs = gather_build_inputs(folder, state, settings);
  auto check = [&](std::string_view key, std::string_view script) {
    const std::optional<std::string> blocker = build_blocker(inputs, script, store);
    readiness[std::string(key)] = blocker ? *blocker : std::string("ready");
  };
  if (involves_ios(state.platform_type)) check("ios", "build_ios_distribution.sh");
  if (involves_android(state.platform_type)) {
    check("aab", "build_android_release.sh");
    check("apk", "build_apk.sh");
  }
  return readiness;
}

McpJson releases_json(const ProjectState& state) {
  McpJson releases = McpJson::array();
  const std::size_t n = std::min(state.releases.size(), kReportedReleases);
  for (std::size_t i = 0; i < n; ++i) {
    const ReleaseRecord& r = state.releases[i];
    releases.push_back(McpJson{{"action", r.action},
                               {"at", r.at},
                               {"build", r.build},
                               {"platform", r.platform},
                               {"version", r.version}});
  }
  return releases;
}

}  // namespace

McpJson project_snapshot_json(const fs::path& folder, const ProjectState& state,
                              const Settings& settings, platform::CredentialStore& store) {
  McpJson::array_t languages;
  McpJson::object_t screens;
  McpJson::object_t store_text;
  languages.reserve(state.locales.size());
  for (const std::string& code : state.locales) {
    McpJson::object_t language;
    language.emplace("code", code);
    language.emplace("name", store_language_name(code));
    languages.emplace_back(std::move(language));
    screens.insert_or_assign(code, screens_json(state, code));
    store_text.insert_or_assign(code, store_text_json(state, code));
  }
  const BuildOutputs outputs =
      output_folder_summary(folder, state.ios_artifact_path, state.android_artifact_path);

  McpJson report = McpJson::object();
  report["android_package"] = state.android_bundle_id;
  report["android_version_code"] = state.android_version_code;
  report["app_name"] = state.app_name;
  report["auto_increment_build"] = state.auto_increment_build;
  report["build_readiness"] = build_readiness_json(folder, state, settings, store);
  report["builds_made"] = McpJson{{"aab", built_file_json(outputs.aab)},
                                  {"apk", built_file_json(outputs.apk)},
                                  {"ipa", built_file_json(outputs.ipa)}};
  report["credentials"] = credentials_json(folder, state, settings, store);
  report["exempt_encryption"] = state.exempt_encryption;
  report["ios_build_number"] = state.ios_build_number;
  report["ios_bundle_id"] = state.ios_bundle_id;
  report["languages"] = std::move(languages);
  report["platform"] = platform_label(state.platform_type);
  report["play_release_status"] = state.play_release_status;
  report["play_track"] = state.play_track;
  report["primary_color"] = state.primary_color;
  report["project"] = path_text(folder);
  report["project_slug"] = state.project_slug;
  report["releases"] = releases_json(state);
  report["screens"] = std::move(screens);
  report["screenshots_generated"] = state.output_paths.size();
  report["secondary_color"] = state.secondary_color;
  report["store_text"] = std::move(store_text);
  report["support_url"] = state.support_url;
  report["version"] = state.version;
  return report;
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

ToolResult get_project_tool(const McpJson& arguments) {
  // The report asks for the same ".env" files and folder listings from several of
  // its parts. It only reads (a sync's save forgets what was kept), while the other
  // tools run programs that may write anything: the scope is this tool's alone.
  const ProjectReadsOnce reads_once;
  MQ_ASSIGN_OR_RETURN(auto folder, resolve_project_arg(arguments));
  MQ_ASSIGN_OR_RETURN(auto report, project_report(folder));
  std::optional<std::string> language;
  if (arguments.is_object()) {
    auto it = arguments.find("language");
    if (it != arguments.end() && it->is_string()) language = it->get<std::string>();
  }
  return add_full_store_text(std::move(report), language);
}

}  // namespace mq
