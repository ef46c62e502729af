/*
 * Uploads an Android bundle, points a Play track at it and commits, all within one edit. Before
 * the upload, the versionCode of the local build, if it can be read, is compared with the highest
 * one on Play's tracks. The upload itself returns the versionCode that then goes into the track,
 * the final status and the history entry. Authentication comes first, and the track can be set
 * only after the upload has named the code.
 */
#include "src/workspace/jobs/publish/play_release.h"

#include <fmt/format.h>

#include <utility>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/google_play/client.h"
#include "src/google_play/release.h"
#include "src/workspace/mod/key_value_lines.h"
#include "ui/async.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

// An AAB is read whole; Play takes none near this size.
constexpr std::uintmax_t kBundleFileCap = std::uintmax_t{4} << 30;

// A versionCode as Play lists it: a string of decimal digits within 32 bits, or
// a non-negative JSON integer taken by its low 32 bits.
std::optional<std::uint32_t> listed_version_code(const StoreJson& code) {
  // The two forms treat large values differently: the string "4294967297" gives nothing, while the
  // integer 4294967297 is cut to its low 32 bits and gives 1.
  if (code.is_string()) return parse_u32(code.get<std::string>());
  // The unsigned case is tested before the general integer one because is_number_integer is true
  // for unsigned values as well, and reading a very large one as signed would turn it negative.
  if (code.is_number_unsigned()) return static_cast<std::uint32_t>(code.get<std::uint64_t>());
  if (code.is_number_integer() && code.get<std::int64_t>() >= 0) {
    return static_cast<std::uint32_t>(code.get<std::int64_t>());
  }
  return std::nullopt;
}

// The upload reply's versionCode: a non-negative integer, or a string of digits
// within 64 bits; its low 32 bits.
std::optional<std::uint32_t> uploaded_version_code(const StoreJson& reply) {
  const StoreJson* code = member(reply, "versionCode");
  if (!code) return std::nullopt;
  if (code->is_string()) {
    // Parsing at 64 bits first lets a longer string through to be cut: "4294967298" gives 2. Text
    // that is not a number gives nothing, and the release then fails with the reply in its
    // message.
    std::optional<std::uint64_t> wide = parse_u64(code->get<std::string>());
    if (!wide) return std::nullopt;
    return static_cast<std::uint32_t>(*wide);
  }
  if (code->is_number_unsigned()) return static_cast<std::uint32_t>(code->get<std::uint64_t>());
  if (code->is_number_integer() && code->get<std::int64_t>() >= 0) {
    return static_cast<std::uint32_t>(code->get<std::int64_t>());
  }
  return std::nullopt;
}

// The versionCode of the Gradle file a Dioxus Android build generates, if any.
std::optional<std::uint32_t> local_version_code(const fs::path& project, const std::string& slug) {
  // The slug is part of the path, so a build made under another slug is not found. When nothing is
  // found, or the value is not a plain 32-bit number, the caller skips its comparison and goes
  // straight to the upload.
  fs::path gradle = project / "target" / "dx" / slug / "release" / "android" / "app" / "app" / "build.gradle.kts";
  std::optional<std::string> value = key_value_line(read_text_or_empty(gradle), "versionCode");
  if (!value) return std::nullopt;
  return parse_u32(*value);
}

// What each call inside the edit needs, kept together so that token, package and id cannot be
// mixed up between edits.
struct Edit {
  GoogleTokens token;
  std::string package;
  std::string id;
};

// Reads, uploads and points the track at the bundle, then commits; any failure
// here leaves the edit for the caller to discard.
ui::Task<Result<std::uint32_t>> upload_and_commit(const PlayReleaseInputs& inputs, const JobLog& log, Edit edit) {
  // Inputs and log are references held across suspensions, so the caller must keep both alive
  // until this task has finished. The one caller awaits it in the frame that owns them.
  append_job_log(log, "⬆  Uploading " + file_entry_label(inputs.aab) + "…");
  // The read's own failure and a failure of the pool stay apart.
  struct BundleRead {
    Result<std::string> bytes;
  };
  // The path is copied into the function, so the background read does not reach into the inputs.
  auto read = [path = inputs.aab.path] { return BundleRead{read_file_or_error(path, kBundleFileCap)}; };
  auto reading = ui::run_blocking_result(std::move(read));
  Result<BundleRead> done = co_await std::move(reading);
  // The outer result must be tested first, because the inner one exists only when the background
  // task delivered it.
  if (!done) co_return make_error("Cannot read " + path_text(inputs.aab.path) + ": background task failed");
  if (!done->bytes) co_return make_error("Cannot read " + path_text(inputs.aab.path) + ": " + done->bytes.error());

  // The bundle's bytes are handed over rather than copied, since they can be very large. They must
  // not be used after this line.
  auto uploading = upload_play_bundle(edit.token, edit.package, edit.id, std::move(*done->bytes));
  MQ_CO_ASSIGN_OR_RETURN(StoreJson reply, co_await std::move(uploading));
  // From here on the code Play reports is used, not the one from the local Gradle file.
  std::optional<std::uint32_t> code = uploaded_version_code(reply);
  if (!code) co_return make_error("No versionCode in " + compact_json(reply));
  append_job_log(log, fmt::format("✅ Bundle accepted — versionCode {}", *code));

  append_job_log(log, fmt::format("🚦 Setting {} track to {} ({}), status {}…", inputs.track, inputs.version, *code,
                                  inputs.release_status));
  StoreJson release = {
      {"name", fmt::format("{} ({})", inputs.version, *code)},
      {"versionCodes", StoreJson::array({std::to_string(*code)})},
      {"status", inputs.release_status},
      {"releaseNotes", release_notes_json(inputs.release_notes)},
  };
  StoreJson body = {{"track", inputs.track}, {"releases", StoreJson::array({release})}};
  auto updating = update_play_track(edit.token, edit.package, edit.id, inputs.track, std::move(body));
  MQ_CO_TRY(co_await std::move(updating));

  append_job_log(log, "💾 Committing edit…");
  auto committing = commit_play_edit(edit.token, edit.package, edit.id);
  // Neither the bundle nor the track change takes effect on Play before this commit, which is why
  // it comes last.
  MQ_CO_TRY(co_await std::move(committing));
  co_return *code;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::string>> highest_play_version_code(const StoreJson& reply) {
  std::optional<std::pair<std::uint32_t, std::string>> highest;
  const StoreJson* tracks = member(reply, "tracks");
  if (!tracks || !tracks->is_array()) return highest;
  for (const StoreJson& track : *tracks) {
    std::string name = json_string_at(track, "track").value_or("");
    const StoreJson* releases = member(track, "releases");
    // Tracks without releases and releases without codes are passed over, so an empty Play account
    // gives nothing and the comparison is skipped.
    if (!releases || !releases->is_array()) continue;
    for (const StoreJson& release : *releases) {
      const StoreJson* codes = member(release, "versionCodes");
      if (!codes || !codes->is_array()) continue;
      for (const StoreJson& entry : *codes) {
        std::optional<std::uint32_t> code = listed_version_code(entry);
        // The strict comparison keeps the first track on a tie: with 7 on internal and 7 on beta,
        // the name stays internal. A later 9 on alpha replaces both code and name.
        if (code && (!highest || *code > highest->first)) highest.emplace(*code, name);
      }
    }
  }
  return highest;
}

StoreJson release_notes_json(const std::vector<std::pair<std::string, std::string>>& notes) {
  // Starting from an explicit array makes empty notes come out as [] rather than null, and makes
  // each pushed list one object element.
  StoreJson out = StoreJson::array();
  for (const auto& [language, text] : notes) out.push_back({{"language", language}, {"text", text}});
  return out;
}

ui::Task<Result<std::uint32_t>> release_android_bundle(PlayReleaseInputs inputs, JobLog log) {
  append_job_log(log, "🔑 Authenticating with Google…");
  // This check and the token request come before the edit is created, so their failures leave
  // nothing behind on Play.
  MQ_CO_TRY(check_ambient_package(inputs.project_folder, inputs.android_package));
  auto authenticating = google_access_token(inputs.project_folder, inputs.android_package);
  MQ_CO_ASSIGN_OR_RETURN(GoogleAccess access, co_await std::move(authenticating));
  auto opening = create_play_edit(access.tokens, access.package_name);
  MQ_CO_ASSIGN_OR_RETURN(std::string edit_id, co_await std::move(opening));
  const Edit edit{access.tokens, access.package_name, edit_id};

  if (std::optional<std::uint32_t> local = local_version_code(inputs.project_folder, inputs.project_slug)) {
    auto listing = list_play_tracks(edit.token, edit.package, edit.id);
    MQ_CO_ASSIGN_OR_RETURN(StoreJson tracks, co_await std::move(listing));
    auto highest = highest_play_version_code(tracks);
    // An equal code is refused too: with 12 as the highest, a local 12 stops here and 13 goes on.
    // Checking now spares the upload of a bundle that cannot be released.
    if (highest && *local <= highest->first) {
      auto deleting = delete_play_edit(edit.token, edit.package, edit.id);
      co_await std::move(deleting);
      co_return make_error(fmt::format("versionCode {} is not above {} on {} — build again after raising it", *local,
                                       highest->first, highest->second));
    }
  }

  auto releasing = upload_and_commit(inputs, log, edit);
  Result<std::uint32_t> released = co_await std::move(releasing);
  // A refused commit also ends up here, as the commit is part of the awaited task. The deletion's
  // result is ignored so that the first error is the one returned.
  if (!released) {
    auto deleting = delete_play_edit(edit.token, edit.package, edit.id);
    co_await std::move(deleting);
  }
  co_return released;
}

ui::Task<PublishOutcome> run_play_release(PlayReleaseInputs inputs, JobLog log) {
  // The inputs are copied into the call because version, track and status are needed again below,
  // whereas the log is not and can be moved.
  auto releasing = release_android_bundle(inputs, std::move(log));
  Result<std::uint32_t> code = co_await std::move(releasing);
  if (!code) co_return PublishOutcome{JobStatus::failed(code.error()), std::nullopt};
  co_return PublishOutcome{JobStatus::finished(fmt::format("{} ({}) on {}", inputs.version, *code, inputs.track)),
                           ReleaseEntry{"android", inputs.version, *code,
                                        fmt::format("Released to {} ({})", inputs.track, inputs.release_status)}};
}

}  // namespace mq
