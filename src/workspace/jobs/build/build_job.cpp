#include "src/workspace/jobs/build/build_job.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "src/core/describe_exception.h"
#include "src/core/environment.h"
#include "src/core/files.h"
#include "src/workspace/accounts/android_signing.h"
#include "src/workspace/android_build/android_build.h"
#include "src/workspace/java/java_for_builds.h"
#include "src/workspace/jobs/build/build_job_steps.h"
#include "src/workspace/jobs/build/build_scripts.h"
#include "src/workspace/jobs/build/logo_png.h"
#include "src/workspace/mod/env_files.h"
#include "src/workspace/mod/project_scripts.h"
#include "src/workspace/runner/run_streaming.h"
#include "ui/async.h"

namespace mq {

namespace {

// What the build needs to know of the project before it runs anything, and the
// log lines that finding it out produced, in order.
struct BuildPreparation {
  std::optional<std::filesystem::path> found;  // the script to run
  bool own_script = false;
  EnvMap env_map;
  BuildEnvironment env;
  bool dioxus = false;
  std::vector<std::string> log_lines;
};

// Reads the project (.env files, scripts, Dioxus markers) and asks the credential
// store for the keystore password. Runs on the blocking pool: a locked keyring
// may keep the lookup waiting on its unlock prompt for as long as the user likes.
BuildPreparation prepare_build(const BuildInputs& inputs, const std::string& script,
                               const std::vector<std::string>& created,
                               platform::CredentialStore& credentials) {
  const std::filesystem::path& project = inputs.project_dir;
  BuildPreparation prep;
  prep.found = find_build_script(project, script);
  prep.own_script = is_own_script(prep.found, script, created);
  if (prep.own_script) prep.log_lines.push_back(own_script_line(*prep.found));

  prep.env_map = project_env(project);
  const AndroidSigning signing =
      android_signing(project, inputs.android_keystore_path, inputs.android_key_alias, credentials);
  prep.env = build_environment(inputs, prep.env_map, signing, env_var("JAVA_HOME"));
  prep.dioxus = is_dioxus_project(project);
  return prep;
}

}  // namespace

ui::Task<Status> run_build_job(BuildInputs inputs, std::string script, JobLog log,
                               platform::CredentialStore* store) {
  platform::CredentialStore& credentials = store ? *store : platform::system_credential_store();
  const std::filesystem::path project = inputs.project_dir;

  // A script the build would rewrite through a link out of the project stops it
  // before anything is written.
  auto checking = ui::run_blocking([inputs] { return check_build_scripts_inside(inputs); });
  MQ_CO_TRY(co_await std::move(checking));

  // A logo problem never stops the build.
  const LogoPlan logo = plan_logo(inputs);
  if (auto skipped = logo_skip_line(logo)) {
    append_job_log(log, *skipped);
  } else if (logo.kind == LogoPlan::Kind::Convert) {
    std::exception_ptr failure;
    std::optional<Status> converted;
    // Each awaiter is a named local: g++ 12 mishandles lambda temporaries that live
    // across a co_await inside one expression.
    auto converting =
        ui::run_blocking([source = logo.source, dest = logo.dest] { return convert_logo_to_png(source, dest); });
    try {
      converted = co_await std::move(converting);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      append_job_log(log, fmt::format("⚠️  Logo task failed: {}", describe_exception(failure)));
    } else if (converted->ok()) {
      append_job_log(log, fmt::format("🖼️  Logo saved as true PNG to {}", logo.shown));
    } else {
      append_job_log(log, fmt::format("⚠️  Could not encode logo as PNG: {}", converted->error()));
    }
  }

  std::vector<std::string> created;
  std::optional<Result<std::vector<std::string>>> wrote;
  auto writing = ui::run_blocking([inputs] { return write_build_scripts(inputs); });
  try {
    wrote = co_await std::move(writing);
  } catch (...) {
    wrote.reset();  // as if nothing was written
  }
  // Values no script can hold stop the build: the scripts already there would
  // build with what they held before.
  if (wrote && !wrote->ok()) co_return make_error(wrote->error());
  if (wrote) created = std::move(**wrote);
  for (const std::string& name : created) append_job_log(log, fmt::format("📝 Created {}", name));

  auto preparing = ui::run_blocking([inputs, script, created, &credentials] {
    return prepare_build(inputs, script, created, credentials);
  });
  BuildPreparation prep = co_await std::move(preparing);
  for (const std::string& line : prep.log_lines) append_job_log(log, line);
  const std::optional<std::filesystem::path>& found = prep.found;
  BuildEnvironment& env = prep.env;

  if (script.find("ios") == std::string::npos) {
    std::optional<JavaReport> report;
    auto reporting = ui::run_blocking([project, hint = env.java_home_hint] { return java_report_task(project, hint); });
    try {
      report = co_await std::move(reporting);
    } catch (...) {
      report.reset();  // no Java lines, no JAVA_HOME or PATH pair
    }
    if (report) {
      for (const std::string& line : java_report_log_lines(*report)) append_job_log(log, line);
      add_java_pairs(env.pairs, *report, base_path_value(prep.env_map));
    }
  }

  if (uses_builtin_android_build(script, prep.dioxus, prep.own_script)) {
    auto building = build_android(android_build_request(inputs, env.pairs, script == "build_apk.sh"), log);
    MQ_CO_TRY(co_await std::move(building));
    co_return Status{};
  }

  MQ_CO_ASSIGN_OR_RETURN(auto command, project_script_command(inputs, script, found, prep.dioxus, env.pairs));
  const std::string display = path_text(found->filename());
  append_job_log(log, fmt::format("▶ Running {}…", display));
  auto running = run_streaming(std::move(command), display, log);
  co_return co_await std::move(running);
}

}  // namespace mq
