/*
 * Turns a DoctorFix into the text of its button and into the action behind it. apply_doctor_fix
 * dispatches on the variant: Rust targets and the dioxus version go through run_fix_command as
 * external tools, while Android Studio and Dioxus.toml have helpers of their own. A tool that
 * fails has its standard error boiled down by fix_failure_line to one line for the user. The
 * functions keep no state between calls, and both success and failure come back as text ready to
 * show.
 */
#include "src/workspace/doctor/doctor_fixes.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <system_error>

#include "platform/known_folders.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/consistency/consistency.h"

namespace mq {

namespace {

// Merges several lambdas into one visitor by inheriting their call operators. std::visit needs a
// handler for every alternative, so adding a type to DoctorFix stops both visits below from
// compiling until they handle it.
template <typename... Fns>
struct Overloaded : Fns... {
  using Fns::operator()...;
};
template <typename... Fns>
Overloaded(Fns...) -> Overloaded<Fns...>;

Result<std::string> open_android_studio() {
  std::filesystem::path program = "android-studio";
  for (const std::filesystem::path& candidate : android_studio_candidates()) {
    // The error_code form reports an unreadable path as "not a regular file" instead of throwing,
    // so the loop moves on. If no candidate matches, the bare name "android-studio" is what gets
    // started.
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) {
      program = candidate;
      break;
    }
  }
  if (!platform::spawn_detached({.argv = {program.string()}})) {
    return make_error(fmt::format("Android Studio not found — install it from {}", kAndroidStudioPage));
  }
  return std::string("Android Studio opened — use More Actions → SDK Manager");
}

Result<std::string> fix_dioxus_toml(const std::filesystem::path& project) {
  const std::filesystem::path toml = project / "Dioxus.toml";
  MQ_ASSIGN_OR_RETURN(std::string text, read_file_or_error(toml));
  // Checked before the rewrite, so a file in another encoding is left as it was and the user gets
  // an error.
  if (!is_valid_utf8(text)) return make_error(fmt::format("{} is not UTF-8 text", path_text(toml)));
  MQ_TRY(write_file_in_project(project, toml, set_target_sdk(text)));
  return std::string("Dioxus.toml updated");
}

}  // namespace

std::string fix_button_label(const DoctorFix& fix) {
  return std::visit(Overloaded{
                        [](const AddRustTargets&) { return std::string("Install"); },
                        [](const UseDioxusVersion& f) { return fmt::format("Use Dioxus {}", f.version); },
                        [](const OpenAndroidStudio&) { return std::string("Open Android Studio"); },
                        [](const FixDioxusToml&) { return std::string("Fix Dioxus.toml"); },
                        [](const UseJava& f) { return fmt::format("Use Java {}", f.major); },
                    },
                    fix);
}

std::vector<std::filesystem::path> android_studio_candidates() {
  std::vector<std::filesystem::path> candidates;
  // Without a home folder the list still holds the /opt path, so it is never empty.
  if (auto home = platform::home_dir()) candidates.push_back(*home / "android-studio" / "bin" / "studio.sh");
  candidates.emplace_back("/opt/android-studio/bin/studio.sh");
  return candidates;
}

namespace {

// Expects a trimmed line, since "fatal" counts only at its start; "error" and "panicked at" count
// anywhere, in upper or lower case.
bool names_an_error(std::string_view line) {
  const std::string lower = ascii_lower(line);
  return lower.find("error") != std::string::npos || starts_with(lower, "fatal") ||
         lower.find("panicked at") != std::string::npos;
}

// A frame or note of a stack trace: "15: <unknown>", "at src/main.rs:3:5",
// "stack backtrace:", "note: run with `RUST_BACKTRACE=1` …".
bool is_backtrace_line(std::string_view line) {
  // For "15: <unknown>" digits ends at 2 and line[2] is the colon, so it is a frame. A line of
  // digits alone, such as "15", is not.
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  if (digits > 0 && digits < line.size() && line[digits] == ':') return true;
  return starts_with(line, "at ") || starts_with(line, "stack backtrace") || starts_with(line, "note: run with") ||
         starts_with(line, "note: Some details are omitted");
}

}  // namespace

std::string fix_failure_line(std::string_view output) {
  const std::vector<std::string_view> lines = split_lines(output);
  // Runs forward, so of "error: no such target" followed by "error: aborting" the first is
  // returned.
  for (std::string_view line : lines) {
    if (const std::string_view t = trim(line); names_an_error(t)) return std::string(t);
  }
  // Runs backward past blank and trace lines: "could not connect", "stack backtrace:", "15:
  // <unknown>" gives "could not connect".
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (const std::string_view t = trim(*it); !t.empty() && !is_backtrace_line(t)) return std::string(t);
  }
  return "failed";
}

Status run_fix_command(const platform::ProcessSpec& command) {
  // Works on a copy so that the two settings below override the caller's; without the standard
  // error there would be no text to pick the failure line from.
  platform::ProcessSpec spec = command;
  spec.capture_output = true;
  spec.discard_stderr = false;
  MQ_ASSIGN_OR_RETURN(platform::ProcessOutput ran, platform::run_process(spec));
  if (ran.status.success()) return {};
  return make_error(fix_failure_line(utf8_lossy(ran.err)));
}

Result<std::string> apply_doctor_fix(const std::filesystem::path& project, const DoctorFix& fix) {
  // std::visit needs one return type from all handlers, hence the explicit Result<std::string> on
  // those that return plain text or an error.
  return std::visit(
      Overloaded{
          [](const AddRustTargets& f) -> Result<std::string> {
            platform::ProcessSpec cmd{.argv = {"rustup", "target", "add"}};
            for (std::string_view t : f.targets) cmd.argv.emplace_back(t);
            MQ_TRY(run_fix_command(cmd));
            return fmt::format("Installed {}", fmt::join(f.targets, ", "));
          },
          [&](const UseDioxusVersion& f) -> Result<std::string> {
            // Run in the project folder so that cargo updates that project's lock file; --precise
            // pins exactly f.version.
            MQ_TRY(run_fix_command(
                {.argv = {"cargo", "update", "-p", "dioxus", "--precise", f.version}, .cwd = project}));
            return fmt::format("Project now uses dioxus {} (Cargo.lock updated — commit it)", f.version);
          },
          [](const OpenAndroidStudio&) { return open_android_studio(); },
          [&](const FixDioxusToml&) { return fix_dioxus_toml(project); },
          [](const UseJava&) -> Result<std::string> {
            // Here because the visit must cover every alternative; it changes nothing and answers
            // with an error.
            return make_error("the Java choice is made by the card");
          },
      },
      fix);
}

}  // namespace mq
