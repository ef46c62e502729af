/*
 * Runs a project's build inside one tool call and answers with the file made, the end of the log
 * and the next build numbers. The target is first turned into a script name, and that name then
 * decides which build runs, which number goes up and which output is reported. The passwords are
 * collected before the build starts, so that both the failure text and the log lines can be masked
 * before they leave. The numbers are touched only after the job has succeeded.
 */
#include "src/workspace/mcp/build_tool.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/project/project_file.h"
#include "src/project/project_lock.h"
#include "src/project/settings.h"
#include "src/workspace/accounts/android_signing.h"
#include "src/workspace/accounts/env_writer.h"
#include "src/workspace/jobs/build/build_inputs.h"
#include "src/workspace/jobs/build/build_job.h"
#include "src/workspace/mcp/inline_task.h"
#include "src/workspace/mcp/project_access.h"
#include "src/workspace/mod/env_files.h"
#include "src/workspace/mod/output_summary.h"
#include "src/workspace/mod/project_scripts.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIosScript = "build_ios_distribution.sh";
constexpr std::string_view kAabScript = "build_android_release.sh";
constexpr std::string_view kApkScript = "build_apk.sh";

// Stands where the build's own output printed a signing password.
constexpr std::string_view kHiddenSecret = "********";

// The passwords the build's programs get, longest first, so that one that holds
// another is hidden whole.
std::vector<std::string> signing_secrets(const fs::path& folder, const BuildInputs& inputs,
                                         platform::CredentialStore& store) {
  // Either password may be absent, so the list holds from none to two entries.
  std::vector<std::string> secrets;
  // The keystore password as the job hands it on, from the .env or the keyring.
  if (auto password =
          android_signing(folder, inputs.android_keystore_path, inputs.android_key_alias, store)
              .keystore_password) {
    secrets.push_back(std::move(*password));
  }
  // The key's own password reaches the build from the .env or this process's environment.
  if (auto key_password = env_value(project_env(folder), "ANDROID_KEY_PASSWORD")) {
    secrets.push_back(std::move(*key_password));
  }
  // An empty password leaves nothing to look for in the text, so it is dropped before the
  // replacing starts.
  std::erase_if(secrets, [](const std::string& s) { return s.empty(); });
  // With the passwords "pine" and "pinecone", replacing "pine" first would turn "pinecone" into
  // "********cone" and show its end.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return secrets;
}

std::string hide_secrets(std::string text, const std::vector<std::string>& secrets) {
  // Runs in the order of the list, so it relies on signing_secrets having put the longest first.
  for (const std::string& secret : secrets) text = replace_all(text, secret, kHiddenSecret);
  return text;
}

std::vector<std::string> hide_secrets(std::vector<std::string> lines,
                                      const std::vector<std::string>& secrets) {
  for (std::string& line : lines) line = hide_secrets(std::move(line), secrets);
  return lines;
}

McpJson built_entry(const BuildOutputs& outputs, std::string_view script) {
  // Anything that is neither the iOS nor the AAB script counts as the APK one, so the caller must
  // have turned away unknown targets before.
  const std::optional<ListedFile>& file = script == kIosScript   ? outputs.ipa
                                          : script == kAabScript ? outputs.aab
                                                                 : outputs.apk;
  if (!file) return nullptr;
  return path_text(file->path);
}

}  // namespace

// The returned name is compared with the same constants later on, so a new target also needs its
// case in built_entry and, if it counts releases, in build_numbers_info.
std::string_view build_script_for_target(std::string_view target) {
  if (target == "ios") return kIosScript;
  if (target == "aab") return kAabScript;
  if (target == "apk") return kApkScript;
  return {};
}

Result<McpJson> build_numbers_info(const fs::path& folder, std::string_view script) {
  // The lock is held until the function returns, so loading, raising and saving happen under one
  // lock. The caller, build_tool, holds none of its own at that point.
  MQ_ASSIGN_OR_RETURN(const ProjectLock lock, ProjectLock::acquire(folder));
  MQ_ASSIGN_OR_RETURN(ProjectState state, load_and_sync_project(folder, lock));
  if (state.auto_increment_build && script_has_marker(folder, script)) {
    // An AAB build with version code 41 moves it to 42 and leaves the iOS number alone. The APK
    // script matches neither line, so it raises nothing.
    if (script == kAabScript) state.android_version_code = saturating_increment(state.android_version_code);
    if (script == kIosScript) state.ios_build_number = saturating_increment(state.ios_build_number);
  }
  McpJson numbers{{"next_android_version_code", state.android_version_code},
                  {"next_ios_build_number", state.ios_build_number}};
  // The save also runs when no number went up, and the numbers are handed back only if it
  // succeeds.
  MQ_TRY(save_project_state(folder, state));
  return numbers;
}

ToolResult build_tool(const McpJson& arguments, platform::CredentialStore& store) {
  MQ_ASSIGN_OR_RETURN(auto folder, resolve_project_arg(arguments));
  MQ_ASSIGN_OR_RETURN(auto target, required_str_arg(arguments, "target"));
  const std::string script(build_script_for_target(target));
  // The empty name stands for an unknown target, which is refused before the project is loaded.
  if (script.empty()) return make_error(fmt::format("target is ios, aab or apk, not {}", target));

  MQ_ASSIGN_OR_RETURN(auto state, load_and_sync_project(folder));
  const Settings settings = load_settings();
  const BuildInputs inputs = gather_build_inputs(folder, state, settings);
  // A build that cannot start ends here with its reason, before any password is read for masking
  // or any log is made.
  if (auto reason = build_blocker(inputs, script, store)) return make_error(*reason);

  // The same signing values the job hands the build's programs: what they print
  // may carry the passwords, and the answer goes to an assistant.
  const std::vector<std::string> secrets = signing_secrets(folder, inputs, store);

  const JobLog log = memory_job_log();
  auto building = run_build_job(inputs, script, log, &store);
  // Gives back the job's final status, so the log read on the next line already holds what the
  // build wrote.
  const Status outcome = run_task_inline(std::move(building));
  const std::vector<std::string> tail = hide_secrets(log_tail(log.lines()), secrets);
  // A failed build returns here, before build_numbers_info, so its number is not used up and the
  // next try builds with the same one. The job's own error text is masked too, since it may quote
  // the output.
  if (!outcome) {
    return make_error(fmt::format("{}\n\nLast lines of the build:\n{}",
                                  hide_secrets(outcome.error(), secrets), fmt::join(tail, "\n")));
  }

  MQ_ASSIGN_OR_RETURN(auto numbers, build_numbers_info(folder, script));
  // Loaded afresh because the earlier state dates from before the build and the raised number. The
  // artifact paths for the summary come from this newer one.
  MQ_ASSIGN_OR_RETURN(auto after, load_and_sync_project(folder));
  const BuildOutputs outputs =
      output_folder_summary(folder, after.ios_artifact_path, after.android_artifact_path);
  return McpJson{{"built", built_entry(outputs, script)},
                 {"log", tail},
                 {"numbers", std::move(numbers)}};
}

}  // namespace mq
