#include "src/workspace/android_build/android_build_steps.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/known_folders.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/project/identifiers.h"
#include "src/workspace/android_build/android_files.h"
#include "src/workspace/android_build/gradle_edits.h"
#include "src/workspace/android_build/tool_lookup.h"
#include "src/workspace/java/java_for_builds.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

// The Android SDK's standard debug keystore password, documented with the SDK. It
// is the one password that ever stands on a command line.
constexpr std::string_view kDebugKeystorePass = "pass:android";

// The variables that carry the upload key's passwords. Only the release build signs;
// the debug build's programs get neither, whether from `.env`, the settings or this
// process's own environment.
constexpr std::string_view kSigningSecretNames[] = {"ANDROID_KEYSTORE_PASSWORD",
                                                    "ANDROID_KEY_PASSWORD"};

// The command with the signing passwords removed from its environment when the
// build is a debug one.
platform::ProcessSpec without_secrets_unless_signing(platform::ProcessSpec spec,
                                                     const AndroidBuildPlan& plan) {
  if (plan.request.debug_apk) {
    for (std::string_view name : kSigningSecretNames) spec.env[std::string(name)] = std::nullopt;
  }
  return spec;
}

// The last value of a pair named `name`, or nothing.
std::optional<std::string> last_env_value(const EnvPairs& env, std::string_view name) {
  std::optional<std::string> value;
  for (const auto& [k, v] : env) {
    if (k == name) value = v;
  }
  return value;
}

// Where sign_debug_apk puts the aligned APK before signing it.
fs::path debug_apk_aligned_path(const fs::path& apk) { return apk.parent_path() / "app-aligned.apk"; }

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// A temporary name beside a file the build leaves behind.
fs::path partial_path(const fs::path& target) {
  static std::atomic<unsigned> counter{0};
  return target.parent_path() /
         fmt::format(".{}.part-{}-{}", path_text(target.filename()), ::getpid(), counter++);
}

// Copies a file by way of a temporary file beside the target, so that the target
// holds the old or the new file, never half of one.
Status copy_over(const fs::path& from, const fs::path& to) {
  const fs::path temp = partial_path(to);
  std::error_code ec;
  fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(temp, to, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return make_error(os_error_text(ec));
  }
  return {};
}

// Runs a short tool to its end in this process's environment; nothing when it
// could not be started.
std::optional<platform::ProcessOutput> run_short(std::vector<std::string> argv) {
  auto r = platform::run_process({std::move(argv)});
  if (!r) return std::nullopt;
  return std::move(*r);
}

}  // namespace

fs::path module_build_file(const AndroidBuildPlan& plan) {
  return plan.gradle_dir / "app" / "build.gradle.kts";
}

fs::path android_build_result(const AndroidBuildPlan& plan) {
  const AndroidBuildRequest& r = plan.request;
  return r.project_dir / (r.project_slug + (r.debug_apk ? "-debug.apk" : "_release.aab"));
}

Result<AndroidBuildPlan> check_android_build(AndroidBuildRequest request, const JobLog& log) {
  // The slug names a folder that every build deletes and regenerates.
  if (!is_safe_path_component(request.project_slug)) {
    return make_error(fmt::format(
        "Project Slug \"{}\" can't name a build folder — use only letters, digits, \".\", \"_\" "
        "and \"-\" (App step).",
        request.project_slug));
  }
  // The package is pasted into Gradle and Kotlin sources as it stands.
  MQ_TRY(validate_android_package(request.android_package));
  AndroidBuildPlan plan;
  plan.sdk = find_android_sdk();
  const auto ndk = newest_version_dir(plan.sdk / "ndk");
  if (!ndk) {
    return make_error(fmt::format(
        "Android NDK not found in {} — install it in Android Studio: SDK Manager → SDK Tools → "
        "NDK (Side by side).",
        path_text(plan.sdk / "ndk")));
  }
  plan.ndk = *ndk;
  append_job_log(log, fmt::format("🚀 Android {} build", request.debug_apk ? "debug (APK)" : "release (AAB)"));
  append_job_log(log, fmt::format("   SDK {} · NDK {}", path_text(plan.sdk), path_text(plan.ndk.filename())));

  std::optional<std::string> dx_output;
  if (auto out = run_short({find_dx().string(), "--version"})) dx_output = utf8_lossy(out->out);
  std::optional<std::string> project_dioxus;
  if (auto lock = read_utf8_file(request.project_dir / "Cargo.lock")) {
    project_dioxus = dioxus_version_in_lock(*lock);
  }
  const DxVersion dx = parse_dx_version(dx_output);
  if (std::holds_alternative<DxNotFound>(dx)) {
    return make_error("dx not found — install it with: cargo install dioxus-cli --locked");
  }
  if (const auto* other = std::get_if<DxOtherTool>(&dx)) {
    return make_error(fmt::format(
        "the dx found is {}'s, not the Dioxus CLI — install it with: cargo install dioxus-cli --locked",
        other->first_word));
  }
  const std::string& cli = std::get<DioxusCli>(dx).version;
  if (project_dioxus && *project_dioxus != cli) {
    return make_error(fmt::format(
        "dx is {} but this project uses dioxus {} — the Doctor above can switch the project to {}.",
        cli, *project_dioxus, cli));
  }

  if (!request.debug_apk) {
    const auto password = last_env_value(request.env, "ANDROID_KEYSTORE_PASSWORD");
    if (!request.keystore_path || !password || password->empty()) {
      return make_error(
          "Android signing is not set up — Accounts → Android upload key (the password stays in "
          "your system's password store).");
    }
    if (!is_file(*request.keystore_path)) {
      return make_error(fmt::format("Keystore not found: {}", path_text(*request.keystore_path)));
    }
  }

  plan.output_dir = request.project_dir / "target" / "dx" / request.project_slug / "release" / "android";
  plan.gradle_dir = plan.output_dir / "app";
  plan.request = std::move(request);
  return plan;
}

Status clean_android_output(const AndroidBuildPlan& plan, const JobLog& log) {
  // `target`, `target/dx` or the output folder itself may be a link out of a cloned
  // project; the folder is deleted, and later written, only when it stays inside.
  MQ_TRY(check_inside_project(plan.request.project_dir, plan.output_dir));
  append_job_log(log, "🧹 Cleaning the previous Android build…");
  std::error_code ec;
  fs::remove_all(plan.output_dir, ec);
  return {};
}

platform::ProcessSpec dx_command(const AndroidBuildPlan& plan) {
  platform::ProcessSpec spec =
      android_command(find_dx(), plan.request.project_dir, plan.request.env, plan.sdk, plan.ndk);
  for (const char* arg : {plan.request.debug_apk ? "build" : "bundle", "--platform", "android", "--release"}) {
    spec.argv.emplace_back(arg);
  }
  return without_secrets_unless_signing(std::move(spec), plan);
}

std::string_view dx_run_name(const AndroidBuildPlan& plan) {
  return plan.request.debug_apk ? "dx build" : "dx bundle";
}

std::string dx_log_line(const AndroidBuildPlan& plan) {
  return fmt::format("📦 {} --platform android --release", dx_run_name(plan));
}

std::string dx_failure_line(std::string_view failure) {
  return fmt::format("   ({} — continuing, the Gradle project is fixed and rebuilt below)", failure);
}

Status repair_android_project(const AndroidBuildPlan& plan, const JobLog& log) {
  const AndroidBuildRequest& r = plan.request;
  const fs::path& project = r.project_dir;
  const fs::path gradle_file = module_build_file(plan);
  if (!is_file(gradle_file)) {
    return make_error("dx stopped before generating the Android project — see its error above.");
  }
  // Everything is worked out first and every path checked, so that a link out of
  // the project, wherever `dx` left it, stops the repair before its first write.
  const fs::path res = plan.gradle_dir / "app" / "src" / "main" / "res";
  MQ_ASSIGN_OR_RETURN(auto icons, plan_manual_icons(project, res));

  const std::string default_package = dx_default_package(r.project_slug);
  MQ_ASSIGN_OR_RETURN(std::string gradle, read_text(gradle_file));
  std::vector<FileEdit> edits;
  if (r.debug_apk) {
    gradle = replace_all(gradle, default_package, r.android_package);
  } else {
    gradle = patch_app_gradle(gradle, default_package, r.android_package, r.android_version_code, r.version);
    const fs::path toml_file = project / "Dioxus.toml";
    if (auto toml = read_utf8_file(toml_file)) {
      std::string patched = patch_dioxus_toml_versions(*toml, r.android_version_code, r.version);
      if (patched != *toml) edits.push_back({toml_file, std::move(patched)});
    }
    if (r.keystore_path) gradle = add_release_signing(gradle, *r.keystore_path, r.key_alias);
  }
  edits.push_back({gradle_file, std::move(gradle)});
  MQ_ASSIGN_OR_RETURN(auto sources, android_source_edits(plan.gradle_dir / "app" / "src", default_package,
                                                         r.android_package, r.app_name));
  for (FileEdit& edit : sources) edits.push_back(std::move(edit));

  if (icons) {
    for (const fs::path& path : touched_paths(*icons)) MQ_TRY(check_inside_project(project, path));
  }
  for (const FileEdit& edit : edits) MQ_TRY(check_inside_project(project, edit.path));

  if (icons) {
    MQ_TRY(apply_icon_replacement(*icons));
    append_job_log(log, fmt::format("🎨 {}", kManualIconsMessage));
  }
  if (r.debug_apk) {
    append_job_log(log, "🔧 " + r.android_package);
  } else {
    append_job_log(log, fmt::format("🔧 {} · version {} ({})", r.android_package, r.version,
                                    r.android_version_code));
  }
  return write_edits_in_project(project, edits);
}

platform::ProcessSpec gradle_command(const AndroidBuildPlan& plan) {
  platform::ProcessSpec spec = android_command(plan.gradle_dir / "gradlew", plan.gradle_dir,
                                               plan.request.env, plan.sdk, plan.ndk);
  if (plan.request.debug_apk) {
    spec.argv.insert(spec.argv.end(), {"clean", "assembleDebug"});
  } else {
    spec.argv.emplace_back("bundleRelease");
  }
  return without_secrets_unless_signing(std::move(spec), plan);
}

std::string gradle_log_line(const AndroidBuildPlan& plan) {
  return fmt::format("🏗️  Gradle {}", plan.request.debug_apk ? "assembleDebug" : "bundleRelease");
}

Result<fs::path> finish_android_build(const AndroidBuildPlan& plan, const JobLog& log) {
  const fs::path result = android_build_result(plan);
  const fs::path& project = plan.request.project_dir;
  // The finished file replaces whatever the project holds under its name, which
  // may be a link out of the project.
  MQ_TRY(check_inside_project(project, result));
  if (!plan.request.debug_apk) {
    const fs::path bundle =
        plan.gradle_dir / "app" / "build" / "outputs" / "bundle" / "release" / "app-release.aab";
    if (!is_file(bundle)) return make_error("Gradle finished but app-release.aab is missing");
    MQ_TRY(copy_over(bundle, result));
    const auto verify = run_short({java_tool_path("jarsigner").string(), "-verify", result.string()});
    const bool verified = verify && !verify->out.empty() &&
                          utf8_lossy(verify->out).find("jar verified") != std::string::npos;
    if (!verified) {
      return make_error(fmt::format("{} was built but its signature doesn't verify", path_text(result)));
    }
    append_job_log(log, fmt::format("✅ Signed AAB: {}", path_text(result)));
    reveal_in_explorer(result);
    return result;
  }

  std::vector<fs::path> apks;
  collect_files(plan.gradle_dir / "app" / "build" / "outputs" / "apk",
                [](const fs::path& p) { return p.extension() == ".apk"; }, apks);
  // Oldest first; a file whose time cannot be read counts as the oldest.
  std::vector<std::pair<std::optional<fs::file_time_type>, fs::path>> dated;
  for (const fs::path& apk : apks) {
    std::error_code ec;
    const auto t = fs::last_write_time(apk, ec);
    dated.emplace_back(ec ? std::nullopt : std::optional(t), apk);
  }
  std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (dated.empty()) return make_error("Gradle finished but no APK was produced");
  const fs::path& apk = dated.back().second;
  // Signing leaves an aligned copy beside the APK, which the build deletes again.
  MQ_TRY(check_inside_project(project, debug_apk_aligned_path(apk)));
  if (!sign_debug_apk(apk, plan.sdk, result, log)) {
    MQ_TRY(copy_over(apk, result));
  }
  append_job_log(log, fmt::format("✅ APK: {}", path_text(result)));
  reveal_in_explorer(result);
  return result;
}

bool sign_debug_apk(const fs::path& apk, const fs::path& sdk, const fs::path& dest, const JobLog& log) {
  const auto tools = newest_version_dir(sdk / "build-tools");
  if (!tools) return false;
  const auto home = platform::home_dir();
  if (!home) return false;
  const fs::path keystore = *home / ".android" / "debug.keystore";
  if (!is_file(keystore)) return false;
  const fs::path aligned = debug_apk_aligned_path(apk);
  std::error_code ec;
  fs::remove(aligned, ec);
  const auto align = run_short({(*tools / "zipalign").string(), "-p", "4", apk.string(), aligned.string()});
  if (!align || !align->status.success()) return false;
  const fs::path signed_temp = partial_path(dest);
  const auto sign = run_short({(*tools / "apksigner").string(), "sign", "--ks", keystore.string(), "--ks-pass",
                               std::string(kDebugKeystorePass), "--key-pass", std::string(kDebugKeystorePass),
                               "--out", signed_temp.string(), aligned.string()});
  bool signed_ok = sign && sign->status.success() && is_file(signed_temp);
  if (signed_ok) {
    fs::rename(signed_temp, dest, ec);
    signed_ok = !ec;
  }
  fs::remove(signed_temp, ec);
  fs::remove(aligned, ec);
  if (signed_ok) append_job_log(log, "✍️  Aligned and signed with the debug key");
  return signed_ok;
}

void reveal_in_explorer(const fs::path& file) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  (void)platform::spawn_detached({{"xdg-open", folder.string()}});
}

}  // namespace mq
