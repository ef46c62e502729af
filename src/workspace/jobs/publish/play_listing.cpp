/*
 * Sends the store texts and images of each store language to Google Play inside a single edit and
 * commits it at the end. Image files are checked first, then come authentication, the edit, the
 * choice of files for all languages, the uploads and the commit. Token, package and edit id go
 * along with each call on the edit, so these calls have to stay between creating and committing
 * it. Files are matched to an image type and a language purely by text found in their export
 * labels.
 */
#include "src/workspace/jobs/publish/play_listing.h"

#include <fmt/format.h>

#include <optional>
#include <system_error>
#include <utility>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/google_play/client.h"
#include "src/google_play/listing.h"
#include "src/workspace/jobs/generate/manual_generation.h"
#include "src/workspace/jobs/publish/play_image_rules.h"
#include "ui/async.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNothingUploaded =
    "Nothing was uploaded to Google Play, so the edit was discarded: a listing needs both a description and a short "
    "description, or Android screenshots.";

constexpr std::string_view kNothingToUpload =
    "Nothing to upload: no Android screenshots and no store text. Generate screenshots or fill in the Store text "
    "step.";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Both texts are matched as substrings, and the result keeps the order of the entries, which is
// also the order in which the files are uploaded later.
std::vector<fs::path> files_of(const std::vector<ExportedImage>& entries, std::string_view label,
                               std::string_view tag) {
  std::vector<fs::path> files;
  for (const ExportedImage& entry : entries) {
    if (contains(entry.label, label) && contains(entry.label, tag)) files.push_back(entry.path);
  }
  return files;
}

// The phone and feature files of one language (by image type, in table order):
// its own tagged images, else the images exported without a language.
std::array<std::vector<fs::path>, 2> language_files(const std::vector<ExportedImage>& entries,
                                                    std::string_view store_code) {
  // The brackets make the match exact: "[en]" is not found in a label tagged "[en-US]", whereas a
  // bare "en" would be.
  const std::string tag = "[" + std::string(store_code) + "]";
  std::array<std::vector<fs::path>, 2> files = {android_phone_files(entries, tag), android_feature_files(entries, tag)};
  // The untagged images step in only when the language has no tagged image of either type. A
  // language with one tagged phone screenshot and no tagged feature graphic therefore gets no
  // untagged feature graphic.
  if (files[0].empty() && files[1].empty()) {
    for (const ExportedImage& entry : entries) {
      // A bracket marks an image as belonging to some language, so it must not serve as a fallback
      // for another.
      if (contains(entry.label, "[")) continue;
      if (contains(entry.label, play_image_types[0].label)) {
        files[0].push_back(entry.path);
      } else if (contains(entry.label, play_image_types[1].label)) {
        files[1].push_back(entry.path);
      }
    }
  }
  return files;
}

PublishOutcome failed(std::string text) { return {JobStatus::failed(std::move(text)), std::nullopt}; }

// Deletes the edit and fails with the text.
ui::Task<PublishOutcome> discard_edit(GoogleTokens token, std::string package, std::string edit, std::string text) {
  // The parameters are taken by value, so they live in the coroutine's own frame while the
  // deletion is pending. The deletion's result is dropped on purpose of the flow: the caller's
  // text, which names the real cause, is what the job ends with.
  auto deleting = delete_play_edit(token, package, edit);
  co_await std::move(deleting);
  co_return failed(std::move(text));
}

}  // namespace

bool is_play_image_entry(const ExportedImage& entry) {
  if (!contains(entry.label, play_image_types[0].label) && !contains(entry.label, play_image_types[1].label)) {
    return false;
  }
  // With the error code overload a path that cannot be examined makes the entry count as absent
  // instead of throwing.
  std::error_code ec;
  fs::file_status status = fs::status(entry.path, ec);
  return !ec && fs::exists(status);
}

std::vector<fs::path> android_phone_files(const std::vector<ExportedImage>& entries, std::string_view tag) {
  return files_of(entries, play_image_types[0].label, tag);
}

std::vector<fs::path> android_feature_files(const std::vector<ExportedImage>& entries, std::string_view tag) {
  return files_of(entries, play_image_types[1].label, tag);
}

ui::Task<PublishOutcome> upload_play_listing(PlayListingInputs inputs, JobLog log) {
  // Every image that could go is held to Play's limits before anything is sent.
  {
    // The pairs hold copies of type and path, and the list is moved into the check, so the
    // blocking work does not refer to the job's inputs.
    std::vector<std::pair<std::string, fs::path>> candidates;
    for (const ExportedImage& entry : inputs.output_entries) {
      if (!is_play_image_entry(entry)) continue;
      const bool phone = contains(entry.label, play_image_types[0].label);
      candidates.emplace_back(std::string(play_image_types[phone ? 0 : 1].type), entry.path);
    }
    auto check = [candidates = std::move(candidates)]() -> std::optional<std::string> {
      for (const auto& [type, path] : candidates) {
        // The first problem ends the check, so one run reports one bad file even if several break
        // a limit.
        if (auto problem = play_image_file_problem(type, path)) return problem;
      }
      return std::nullopt;
    };
    auto checking = ui::run_blocking(std::move(check));
    std::optional<std::string> problem = co_await std::move(checking);
    // No edit exists yet at this point, so a plain failure is enough and there is nothing to
    // discard.
    if (problem) co_return failed(*problem);
  }

  append_job_log(log, "🔑 Authenticating with Google…");
  if (Status own = check_ambient_package(inputs.project_folder, inputs.android_package); !own) {
    co_return failed(own.error());
  }
  auto authenticating = google_access_token(inputs.project_folder, inputs.android_package);
  Result<GoogleAccess> access = co_await std::move(authenticating);
  if (!access) co_return failed(access.error());
  const GoogleTokens token = access->tokens;
  // The calls below use the package name that came with the access, not the one stored in the
  // inputs, since the stored name is just a fallback.
  const std::string package = access->package_name;

  append_job_log(log, "📦 Package: " + package);
  append_job_log(log, "✅ Authenticated");
  append_job_log(log, "📝 Creating edit…");
  auto opening = create_play_edit(token, package);
  Result<std::string> edit = co_await std::move(opening);
  if (!edit) co_return failed("Failed to create edit: " + edit.error());
  append_job_log(log, "   Edit ID: " + *edit);

  // Every failure from here on discards the edit, except a refused commit.

  PlayLanguages live = inputs.languages ? inputs.languages() : PlayLanguages{};
  // The list holds at least one language: with no locales it consists of the current one alone.
  std::vector<std::string> languages = live.locales.empty() ? std::vector<std::string>{live.locale} : live.locales;

  std::vector<ExportedImage> images;
  for (const ExportedImage& entry : inputs.output_entries) {
    // Existence is tested again here because a file may have disappeared during the awaits since
    // the first check.
    if (is_play_image_entry(entry)) images.push_back(entry);
  }
  bool has_text = false;
  for (const std::string& language : languages) {
    auto text = inputs.store_texts.find(language);
    // Only a description that is more than whitespace counts as text here. A short description by
    // itself, with no images, ends the job with the nothing-to-upload message.
    if (text != inputs.store_texts.end() && !trim(text->second.description).empty()) has_text = true;
  }
  if (images.empty() && !has_text) {
    auto failing = discard_edit(token, package, *edit, std::string(kNothingToUpload));
    co_return co_await std::move(failing);
  }

  append_job_log(log, fmt::format("🖼  Found {} Android screenshot(s) to upload across {} locale(s)", images.size(),
                                  languages.size()));

  // Every language's files are chosen first, so that a listing Google Play would
  // refuse stops the job before any image is deleted.
  std::vector<std::array<std::vector<fs::path>, 2>> chosen;
  for (const std::string& language : languages) {
    // This list runs parallel to languages, and the inner index follows play_image_types: 0 for
    // phone screenshots, 1 for the feature graphic. The upload loop relies on both orders.
    chosen.push_back(language_files(images, language));
    std::size_t phones = chosen.back()[0].size();
    // With a limit of 8, a ninth file for one language stops the whole job, not just that
    // language.
    if (phones > kMaxPlayPhoneScreenshots) {
      auto failing = discard_edit(token, package, *edit,
                                  fmt::format("[{}] {}: {} screenshots; Google Play takes at most {}", language,
                                              play_image_types[0].label, phones, kMaxPlayPhoneScreenshots));
      co_return co_await std::move(failing);
    }
  }

  bool uploaded_any = false;  // a listing or an image went into the edit
  for (std::size_t l = 0; l < languages.size(); ++l) {
    const std::string& store_code = languages[l];
    const std::string play_code = play_language_code(store_code);
    append_job_log(log, fmt::format("─── Locale: {} (Play: {}) ───", store_code, play_code));
    auto entry = inputs.store_texts.find(store_code);
    // A language without an entry gets empty texts, which makes both flags below false and skips
    // its listing without a warning.
    const StoreText text = entry == inputs.store_texts.end() ? StoreText{} : entry->second;
    const bool has_description = !trim(text.description).empty();
    const bool has_short = !trim(text.short_description).empty();
    if (has_description && has_short) {
      append_job_log(log, fmt::format("📝 [{}] Updating store listing…", play_code));
      auto updating = update_play_listing(token, package, *edit, play_code, inputs.app_name, text);
      Status updated = co_await std::move(updating);
      if (!updated) {
        auto failing = discard_edit(token, package, *edit, fmt::format("[{}] Listing: {}", play_code, updated.error()));
        co_return co_await std::move(failing);
      }
      uploaded_any = true;
    } else if (has_description != has_short) {
      append_job_log(log, fmt::format("   ⚠️  [{}] Listing skipped — Play needs both a description and a short "
                                      "description",
                                      play_code));
    }

    for (std::size_t t = 0; t < play_image_types.size(); ++t) {
      const std::vector<fs::path>& files = chosen[l][t];
      // This test has to come before the deletion: a type with no new files keeps the images
      // already on Google Play.
      if (files.empty()) continue;
      const std::string type(play_image_types[t].type);
      // Old images are cleared once per type, ahead of its uploads. Inside the file loop the call
      // would remove the files uploaded just before.
      auto clearing = delete_play_images(token, package, *edit, play_code, type);
      Status cleared = co_await std::move(clearing);
      (void)cleared;  // old images that stay are replaced on the next run
      for (const fs::path& file : files) {
        std::string name = last_component_text(file);
        append_job_log(log, fmt::format("⬆  [{}] Uploading {} ({})…", store_code, name, type));
        auto uploading = upload_play_image(token, package, *edit, play_code, type, file);
        // Each upload is awaited before the next starts, so the images arrive in label-list order
        // and a failure stops the rest.
        Status uploaded = co_await std::move(uploading);
        if (!uploaded) {
          auto failing = discard_edit(token, package, *edit,
                                      fmt::format("[{}] Upload failed for {}: {}", store_code, name, uploaded.error()));
          co_return co_await std::move(failing);
        }
        append_job_log(log, "   ✅ " + name);
        uploaded_any = true;
      }
    }
  }

  // An edit with nothing in it is never committed as an upload.
  if (!uploaded_any) {
    auto failing = discard_edit(token, package, *edit, std::string(kNothingUploaded));
    co_return co_await std::move(failing);
  }

  append_job_log(log, "💾 Committing edit…");
  auto committing = commit_play_edit(token, package, *edit);
  Status committed = co_await std::move(committing);
  if (!committed) co_return failed("Failed to commit edit: " + committed.error());

  append_job_log(log, "🎉 Google Play listing uploaded (store text + screenshots)");
  // The build number is 0 because a listing upload carries no bundle and so has no versionCode.
  co_return PublishOutcome{JobStatus::finished("Uploaded"),
                           ReleaseEntry{"android", inputs.version, 0, "Listing uploaded"}};
}

}  // namespace mq
