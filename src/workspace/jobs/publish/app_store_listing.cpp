/*
 * Runs the listing upload as one coroutine that awaits each store call before the next, because
 * later steps need ids from earlier ones: the tokens find the app, the app its version, the
 * version its map of locale to localization id. The rest shares that map: naming walks it, the
 * language loop adds what it creates, and the screenshot phase takes it over. Errors have three
 * weights: some return at once, some are only logged, and a language that could not be added is
 * kept in `not_added` and returned last.
 */
#include "src/workspace/jobs/publish/app_store_listing.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "src/app_store_connect/client.h"
#include "src/app_store_connect/localizations.h"
#include "src/app_store_connect/token.h"
#include "src/core/text.h"
#include "src/workspace/jobs/publish/app_store_screenshots.h"

namespace mq {
namespace {

// The empty second part means that a failed run carries no release entry; only the last return of
// upload_app_store_listing has one.
PublishOutcome failed(std::string text) { return {JobStatus::failed(std::move(text)), std::nullopt}; }

// The map is sorted, so the text is in key order whatever the insertion order: fr and de give "de,
// fr". An empty map gives empty text.
std::string joined_keys(const std::map<std::string, std::string>& map) {
  std::string out;
  for (const auto& [key, value] : map) {
    if (!out.empty()) out += ", ";
    out += key;
  }
  return out;
}

// The app info's localizations (locale → id) of the app info that can still be
// edited, with that app info's id.
struct AppInfoNames {
  std::string app_info_id;
  std::map<std::string, std::string> localizations;
};

// The second call needs the id from the first. A failure of either leaves through the macro as
// this task's error, so a value means that both were read.
ui::Task<Result<AppInfoNames>> editable_app_info_names(AppStoreConnectTokens tokens, std::string app_id) {
  auto finding = find_editable_app_info(tokens, app_id);
  MQ_CO_ASSIGN_OR_RETURN(std::string app_info_id, co_await std::move(finding));
  auto listing = list_app_info_localizations(tokens, app_info_id);
  MQ_CO_ASSIGN_OR_RETURN(auto localizations, co_await std::move(listing));
  co_return AppInfoNames{std::move(app_info_id), std::move(localizations)};
}

// The name lives on the app info's localizations: each language of the version
// gets it there, on the app info's localization of that language or a new one.
// A failure is a warning for the language.
ui::Task<void> set_app_name(const JobLog& log, AppStoreConnectTokens tokens, const Result<AppInfoNames>& names,
                            std::string locale, std::string name) {
  std::string error;
  // A failed lookup of the names arrives here as a value, so each language logs the same error and
  // no store call is made for it.
  if (!names) {
    error = names.error();
  } else {
    auto existing = names->localizations.find(locale);
    auto setting = set_app_info_name(tokens, names->app_info_id,
                                     existing == names->localizations.end() ? "" : existing->second, locale, name);
    Status done = co_await std::move(setting);
    if (!done) error = done.error();
  }
  if (!error.empty()) append_job_log(log, fmt::format("   ⚠️  Could not set name for {}: {}", locale, error));
}

}  // namespace

// Inputs and log are taken by value so that they live in the coroutine's frame across every
// co_await. set_app_name gets references to `log` and `names`, which holds because it is awaited
// here while both exist.
ui::Task<PublishOutcome> upload_app_store_listing(AppStoreListingInputs inputs, JobLog log) {
  append_job_log(log, "🔑 Authenticating with App Store Connect…");
  auto making = app_store_connect_tokens(inputs.project_folder);
  Result<AppStoreConnectTokens> tokens = co_await std::move(making);
  if (!tokens) co_return failed(tokens.error());

  // The token is signed here and proves nothing until the store has answered with it.
  append_job_log(log, "🔍 Looking up app: " + inputs.bundle_id);
  auto finding_app = find_app_by_bundle_id(*tokens, inputs.bundle_id);
  Result<std::string> app_id = co_await std::move(finding_app);
  if (!app_id) co_return failed("App lookup failed: " + app_id.error());

  append_job_log(log, "✅ Authenticated");
  append_job_log(log, "   App ID: " + *app_id);
  append_job_log(log, "🔍 Finding (or creating) app version…");
  auto finding_version = find_or_create_ios_version(*tokens, *app_id, inputs.version);
  Result<IosVersion> version = co_await std::move(finding_version);
  if (!version) co_return failed(version.error());
  const std::string version_id = version->id;

  append_job_log(log, "   Version ID: " + version_id);
  if (version->renamed_from) {
    append_job_log(log, fmt::format("   ✏️  Version {} in App Store Connect is now {}", *version->renamed_from,
                                    inputs.version));
  }
  append_job_log(log, "🌐 Fetching localizations…");
  auto listing = list_version_localizations(*tokens, version_id);
  Result<std::map<std::string, std::string>> listed = co_await std::move(listing);
  if (!listed) co_return failed("Localization fetch failed: " + listed.error());
  // Taken out of the result into a map that can grow: the language loop inserts the ids of the
  // localizations it creates.
  std::map<std::string, std::string> store_localizations = std::move(*listed);
  append_job_log(log, "   Found localizations: " + joined_keys(store_localizations));

  // The names are read once; the languages added below get theirs as they are added.
  const bool naming_app = !inputs.app_name.empty();
  // Only a placeholder until the lookup below; both places that read it run only when `naming_app`
  // is true.
  Result<AppInfoNames> names = make_error("");
  if (naming_app) {
    append_job_log(log, fmt::format("✏️  Setting app name to \"{}\" on all localizations…", inputs.app_name));
    auto finding_names = editable_app_info_names(*tokens, *app_id);
    names = co_await std::move(finding_names);
    // This walks the store's languages, not the project's, so one that only the store has is named
    // too. It ends before the language loop starts inserting into the same map.
    for (const auto& [locale, unused] : store_localizations) {
      auto naming = set_app_name(log, *tokens, names, locale, inputs.app_name);
      co_await std::move(naming);
    }
  }

  // A language that could not be added fails the run, but only once the other
  // languages and the screenshots are done.
  std::optional<std::string> not_added;
  for (const std::string& language : inputs.languages) {
    auto entry = inputs.store_texts.find(language);
    // A language without an entry gets an empty StoreText instead of being skipped, so it is still
    // added when the store lacks it.
    const StoreText text = entry == inputs.store_texts.end() ? StoreText{} : entry->second;
    auto localization = store_localizations.find(language);

    if (localization == store_localizations.end()) {
      append_job_log(log, fmt::format("🌐 [{}] Adding language to App Store Connect…", language));
      // The last argument is false as in the retry further down, the form that goes without What's
      // New.
      StoreJson attributes = localization_attributes(text, inputs.support_url, false);
      attributes["locale"] = language;
      auto creating = create_version_localization(*tokens, version_id, std::move(attributes));
      Result<std::string> created = co_await std::move(creating);
      if (created) {
        // Without this entry the screenshot phase would find no localization and skip the new
        // language. It also sends a repeat of the same code in `languages` to the update branch
        // instead of creating it twice.
        store_localizations[language] = *created;
        if (naming_app) {
          auto naming = set_app_name(log, *tokens, names, language, inputs.app_name);
          co_await std::move(naming);
        }
      } else {
        std::string warning = fmt::format("[{}] Could not add language: {}", language, created.error());
        append_job_log(log, "   ⚠️  " + warning);
        // The first language that failed gives the final error text; later ones appear only in the
        // log.
        if (!not_added) not_added = std::move(warning);
      }
      continue;
    }

    StoreJson attributes = localization_attributes(text, inputs.support_url, true);
    // With nothing to send, the language is left as it is in the store, with no call and no log
    // line.
    if (attributes.empty()) continue;
    append_job_log(log, fmt::format("📝 [{}] Updating store text…", language));
    auto updating = update_version_localization(*tokens, localization->second, attributes);
    Status updated = co_await std::move(updating);
    if (updated) continue;
    // What's New is the one text the retry leaves out, so when it is blank a retry has nothing to
    // drop. A refused update ends the run here, before the screenshots, unlike a refused addition.
    if (trim(text.whats_new).empty()) co_return failed(fmt::format("[{}] Store text: {}", language, updated.error()));
    auto retrying = update_version_localization(*tokens, localization->second,
                                                localization_attributes(text, inputs.support_url, false));
    Status retried = co_await std::move(retrying);
    // The error reported is that of the first attempt, which had all the texts, not that of the
    // retry.
    if (!retried) co_return failed(fmt::format("[{}] Store text: {}", language, updated.error()));
    append_job_log(
        log, fmt::format("   ⚠️  [{}] What's New not accepted (first version?) — the rest was saved", language));
  }

  std::vector<std::string> screenshot_languages = inputs.languages;
  // A project without languages skips the loop above but still gets a screenshot pass for en-US,
  // which uploads only if the store already has that localization.
  if (screenshot_languages.empty()) screenshot_languages.push_back("en-US");
  // The map, the entries and the folder are moved because this is their last use; `inputs.version`
  // must stay intact for the release entry below.
  auto uploading =
      upload_app_store_screenshots(log, *tokens, std::move(screenshot_languages), std::move(store_localizations),
                                   std::move(inputs.output_entries), std::move(inputs.ios_screenshot_folder));
  Status uploaded = co_await std::move(uploading);
  if (!uploaded) co_return failed(uploaded.error());
  // Checked after the screenshots, so when both went wrong the screenshot error is the one
  // returned.
  if (not_added) co_return failed(*not_added);

  append_job_log(log, "🎉 App Store listing uploaded (store text + screenshots)");
  co_return PublishOutcome{JobStatus::finished("Uploaded"), ReleaseEntry{"ios", inputs.version, 0, "Listing uploaded"}};
}

}  // namespace mq
