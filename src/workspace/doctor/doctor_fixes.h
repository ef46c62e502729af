// What the doctor's fix buttons do: install Rust targets, switch the project's
// dioxus version, start Android Studio, rewrite Dioxus.toml. Each blocks until it
// is done (Android Studio: until it has been started), so it runs on the pool.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "src/core/result.h"
#include "src/workspace/doctor/doctor_checks.h"

namespace mq {

// The address the "Android Studio not found" failure sends the user to.
inline constexpr std::string_view kAndroidStudioPage = "https://developer.android.com/studio";

// The button text of a fix ("Install", "Use Dioxus 0.7.1", "Use Java 17", …).
std::string fix_button_label(const DoctorFix& fix);

// Android Studio's start scripts that are looked for, in order:
// ~/android-studio/bin/studio.sh, then /opt/android-studio/bin/studio.sh.
std::vector<std::filesystem::path> android_studio_candidates();

// The line of a failed tool's output that says what went wrong: the first that
// names an error, else the last non-empty one that is no stack-trace line
// ("15: <unknown>", "at …"); "failed" when there is none.
std::string fix_failure_line(std::string_view output);

// Runs the command to its end; success on exit code 0, else fix_failure_line of
// its standard error, or why it could not be started.
Status run_fix_command(const platform::ProcessSpec& command);

// Carries out a fix other than UseJava (which the card does itself) and gives the
// success text, or the failure's text.
Result<std::string> apply_doctor_fix(const std::filesystem::path& project, const DoctorFix& fix);

}  // namespace mq
