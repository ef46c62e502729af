// The built-in Android build of a Dioxus project: `dx` generates a fresh Gradle
// project, which is repaired and built with its Gradle wrapper; the signed release
// bundle (<slug>_release.aab) or the debug APK (<slug>-debug.apk) is left in the
// project folder and shown in the file manager. Every step reports to the job's
// log; a failure ends the build with one text.
#pragma once

#include <filesystem>

#include "src/core/result.h"
#include "src/workspace/android_build/android_build_steps.h"
#include "src/workspace/runner/job_log.h"
#include "ui/task.h"

namespace mq {

// The path of the file left in the project folder, or why the build failed.
ui::Task<Result<std::filesystem::path>> build_android(AndroidBuildRequest request, JobLog log);

}  // namespace mq
