// The body of one build, from the button press (or the MCP build tool) to its
// outcome: the logo saved as a true PNG, a Dioxus project's build scripts
// rewritten, the build script looked up, the build's environment and Java chosen,
// then the built-in Android build or the project's own script. Every step reports
// to the job's log. The window's starter and the MCP tool are thin callers.
#pragma once

#include <string>

#include "platform/credentials.h"
#include "src/core/result.h"
#include "src/workspace/jobs/build/build_inputs.h"
#include "src/workspace/runner/job_log.h"
#include "ui/task.h"

namespace mq {

// Builds `script` ("build_ios_distribution.sh", "build_android_release.sh",
// "build_apk.sh") for the inputs; the error text becomes the job's failed status.
// The keystore password is read from `store` (the system's store when null), which
// must outlive the task and a lookup it leaves running on the blocking pool. Runs on
// the UI thread (or the `mcp` loop); the file work, the keyring lookup and the Java
// scan go to the blocking pool.
ui::Task<Status> run_build_job(BuildInputs inputs, std::string script, JobLog log,
                               platform::CredentialStore* store = nullptr);

}  // namespace mq
