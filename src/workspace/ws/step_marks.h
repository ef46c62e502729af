// Which mark each step earns, worked out afresh from the stored job states, the
// project, the settings and the project view's derived checks. Nothing here is
// stored; the workspace handle passes in the values it holds, so a component that
// asks during rendering re-renders when they change.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "src/project/project_state.h"
#include "src/project/settings.h"
#include "src/workspace/accounts/android_signing.h"
#include "src/workspace/accounts/backup_freshness.h"
#include "src/workspace/accounts/credential_checks.h"
#include "src/workspace/checks/provisioning.h"
#include "src/workspace/consistency/consistency.h"
#include "src/workspace/mod/git_state.h"
#include "src/workspace/model/job_states.h"

namespace mq {

// True when some release record has exactly this platform and version and an
// action that begins with `action_prefix`.
bool has_release(const ProjectState& state, std::string_view platform, std::string_view version,
                 std::string_view action_prefix);

// Whether this machine has Apple's build and signing tools (Xcode, codesign, the
// keychain). They exist only on a Mac, so never here.
inline constexpr bool kAppleToolsHere = false;

// The text of the rows that only a Mac can satisfy (signing identity, provisioning
// profile, the IPA): on a machine without Apple's tools they do not count.
inline constexpr std::string_view kSetUpOnAMac = "Set up on a Mac";

// What the step marks read besides the project and the settings: the project
// view's derived checks, the two connection tests and the jobs.
struct StepFacts {
  // Without them, the iOS rows only a Mac can satisfy are not applicable: the
  // Accounts and Build marks do not wait for them.
  bool apple_tools = kAppleToolsHere;
  CredentialChecks store_credentials;
  BuiltFiles built_files;
  AndroidSigning signing;
  std::vector<std::filesystem::path> tracked_secrets;
  GitState git_state;
  std::vector<PackageMismatch> package_findings;  // empty when no Android package is set
  BackupState backup_state = BackupState::NoBackup;
  std::optional<ProvisioningProfile> profile;
  JobStatus asc_test;   // App Store Connect connection test
  JobStatus play_test;  // Google Play connection test
  JobStates jobs;
};

// The marks of the steps one by one.
StepMark app_mark(const ProjectState& state, const GitState& git,
                  const std::vector<PackageMismatch>& package_findings);
StepMark accounts_mark(const ProjectState& state, const Settings& settings, const StepFacts& facts);
StepMark version_mark(const ProjectState& state);
StepMark build_mark(PlatformType platform, const BuildState& build, const BuiltFiles& built,
                    bool apple_tools = kAppleToolsHere);
StepMark languages_mark(const ProjectState& state);
// Looks at the file system: done when one of the exported files still exists.
StepMark screenshots_mark(const GenerationState& generation,
                          const std::vector<OutputEntry>& output_paths);
StepMark metadata_mark(const ProjectState& state);
StepMark submit_mark(const ProjectState& state, const JobStates& jobs);

// The mark of any step.
StepMark step_state(WorkspaceStep step, const ProjectState& state, const Settings& settings,
                    const StepFacts& facts);

}  // namespace mq
