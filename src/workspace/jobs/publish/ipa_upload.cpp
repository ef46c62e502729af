#include "src/workspace/jobs/publish/ipa_upload.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <thread>
#include <utility>

#include "platform/process.h"
#include "platform/temp_folder.h"
#include "src/app_store_connect/token.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/accounts/key_folder.h"
#include "src/workspace/runner/run_streaming.h"
#include "src/workspace/stores/store_request.h"
#include "ui/async.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

// The member Payload/{name}.app/Info.plist of an archive listing, the first one.
std::optional<std::string> info_plist_member(std::string_view listing) {
  for (std::string_view line : split_lines(listing)) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.rfind("Payload/", 0) != 0 || !line.ends_with(".app/Info.plist")) continue;
    if (std::count(line.begin(), line.end(), '/') != 2) continue;
    return std::string(line);
  }
  return std::nullopt;
}

// `plutil -convert json -o - -` over the property list; its output.
std::optional<std::string> plist_as_json(const std::string& plist) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  platform::ProcessSpec spec;
  spec.argv = {"plutil", "-convert", "json", "-o", "-", "-"};
  spec.stdin_fd = fds[0];
  spec.discard_stderr = true;
  // The writer runs beside the reader, so a large list cannot fill the pipe
  // while nobody reads the converter's output.
  std::thread writer([fd = fds[1], &plist] {
    std::size_t at = 0;
    while (at < plist.size()) {
      ssize_t n = write(fd, plist.data() + at, plist.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    close(fd);
  });
  Result<platform::ProcessOutput> converted = platform::run_process(spec);
  close(fds[0]);
  writer.join();
  if (!converted) return std::nullopt;
  return converted->out;
}

// A copy of the key readable only by the user, under the name the upload tool
// looks for, in the upload's own folder.
Status copy_key(const fs::path& folder, const std::string& key_id, const std::string& key_path) {
  Status copied = keep_key_copy(key_path, folder / ("AuthKey_" + key_id + ".p8"));
  if (!copied) return make_error("Cannot read .p8 key at " + key_path + ": " + copied.error());
  return copied;
}

PublishOutcome failed(std::string text) { return {JobStatus::failed(std::move(text)), std::nullopt}; }

}  // namespace

std::optional<std::pair<std::string, std::uint32_t>> read_ipa_version(const fs::path& ipa) {
  platform::ProcessSpec list;
  list.argv = {"unzip", "-Z1", ipa.string()};
  list.discard_stderr = true;
  Result<platform::ProcessOutput> listing = platform::run_process(list);
  if (!listing) return std::nullopt;
  std::optional<std::string> member = info_plist_member(utf8_lossy(listing->out));
  if (!member) return std::nullopt;

  platform::ProcessSpec extract;
  extract.argv = {"unzip", "-p", ipa.string(), *member};
  extract.discard_stderr = true;
  Result<platform::ProcessOutput> plist = platform::run_process(extract);
  if (!plist) return std::nullopt;

  std::optional<std::string> json = plist_as_json(plist->out);
  if (!json) return std::nullopt;
  StoreJson info;
  try {
    info = StoreJson::parse(*json);
  } catch (const StoreJson::exception&) {
    return std::nullopt;
  }
  std::optional<std::string> version = json_string_at(info, "CFBundleShortVersionString");
  std::optional<std::string> build_text = json_string_at(info, "CFBundleVersion");
  if (!version || !build_text) return std::nullopt;
  std::optional<std::uint32_t> build = parse_u32(*build_text);
  if (!build) return std::nullopt;
  return std::make_pair(std::move(*version), *build);
}

ui::Task<PublishOutcome> upload_ipa(fs::path project_folder, fs::path ipa, JobLog log) {
  Result<AppStoreConnectKeyEnv> key = app_store_connect_key_env(project_folder);
  if (!key) co_return failed(key.error());
  // The Key ID names the key's copy, which must stay inside its own folder.
  if (!is_safe_path_component(key->key_id)) co_return failed(fmt::format("\"{}\" isn't a Key ID", key->key_id));

  // The reader's own emptiness and a failure of the pool read the same.
  struct Read {
    std::optional<std::pair<std::string, std::uint32_t>> version;
  };
  auto read = [ipa] { return Read{read_ipa_version(ipa)}; };
  auto reading = ui::run_blocking_result(std::move(read));
  Result<Read> got = co_await std::move(reading);
  if (!got || !got->version) co_return failed("Could not read the version from the IPA's Info.plist");
  const auto [version, build] = *got->version;

  append_job_log(log, fmt::format("📦 {} — version {} ({})", last_component_text(ipa), version, build));
  // One folder per upload, only the user's; it goes, key copy and all, when the
  // upload ends, however it ends.
  Result<platform::PrivateTempFolder> made = platform::PrivateTempFolder::make("marquelind-keys-");
  if (!made) co_return failed(made.error());
  const platform::PrivateTempFolder key_folder = std::move(made).value();
  const fs::path& folder = key_folder.path();
  if (Status copied = copy_key(folder, key->key_id, key->key_path); !copied) co_return failed(copied.error());

  append_job_log(log, "⬆  Uploading with xcrun altool (this can take a few minutes)…");
  platform::ProcessSpec upload;
  upload.argv = {"xcrun",      "altool",   "--upload-app", "--type",      "ios",         "--file",
                 ipa.string(), "--apiKey", key->key_id,    "--apiIssuer", key->issuer_id};
  upload.env["API_PRIVATE_KEYS_DIR"] = folder.string();
  auto running = run_streaming(std::move(upload), "altool", log);
  Status uploaded = co_await std::move(running);
  if (!uploaded) co_return failed(uploaded.error());

  append_job_log(log, "🎉 Uploaded. App Store Connect needs a few minutes to process it before it can be submitted.");
  co_return PublishOutcome{JobStatus::finished(fmt::format("Uploaded {} ({})", version, build)),
                           ReleaseEntry{"ios", version, build, std::string(kUploadedBuildAction)}};
}

}  // namespace mq
