// A workspace handle for the view's component tests: every signal and memo made
// in the runtime's root scope (the tests mount their components below it), the
// derived checks fixed at their empty values, the project saved into `folder`.
// Provided as the root's context. The drawer bench uses it too.
#pragma once

#include <filesystem>
#include <memory>
#include <utility>

#include "src/workspace/ws/ws.h"
#include "ui/headless.h"
#include "ui/hooks.h"
#include "ui/signal.h"

namespace mq::test {

inline Ws make_view_test_ws(ui::Runtime& rt, std::filesystem::path folder, ProjectState project = {}) {
  Ws ws;
  ws.folder = ui::make_signal(std::move(folder));
  ws.project = ui::make_signal(std::move(project));
  ws.settings = ui::make_signal(Settings{});
  ws.active_step = ui::make_signal(WorkspaceStep::App);
  ws.refresh = ui::make_signal(std::uint64_t{0});
  ws.store_credentials = ui::make_memo([] { return CredentialChecks{}; });
  ws.built_files = ui::make_memo([] { return BuiltFiles{}; });
  ws.is_dioxus = ui::make_memo([] { return false; });
  ws.signing = ui::make_memo([] { return AndroidSigning{}; });
  ws.tracked_secrets = ui::make_memo([] { return std::vector<std::filesystem::path>{}; });
  ws.git_state = ui::make_memo([] { return GitState{}; });
  ws.package_findings = ui::make_memo([] { return std::vector<PackageMismatch>{}; });
  ws.backup_state = ui::make_memo([] { return BackupFreshness{}; });
  ws.profile = ui::make_memo([] { return std::optional<ProvisioningProfile>{}; });
  ws.asc_test = ui::make_signal(JobStatus::idle());
  ws.play_test = ui::make_signal(JobStatus::idle());
  ws.aab_checks = ui::make_signal(std::vector<CheckRow>{});
  ws.ipa_checks = ui::make_signal(std::vector<CheckRow>{});
  ws.current_language = ui::make_signal(std::string("en-US"));
  ws.screenshots_state = ui::make_signal(GenerationState{});
  ws.screenshots_log = ui::make_signal(JobLogLines{});
  ws.build_state = ui::make_signal(BuildState{});
  ws.build_log = ui::make_signal(JobLogLines{});
  ws.build_label = ui::make_signal(std::string());
  ws.app_store_listing_state = ui::make_signal(ListingState{});
  ws.app_store_listing_log = ui::make_signal(JobLogLines{});
  ws.play_listing_state = ui::make_signal(ListingState{});
  ws.play_listing_log = ui::make_signal(JobLogLines{});
  ws.ipa_upload_state = ui::make_signal(JobStatus::idle());
  ws.ipa_upload_log = ui::make_signal(JobLogLines{});
  ws.app_review_state = ui::make_signal(JobStatus::idle());
  ws.app_review_log = ui::make_signal(JobLogLines{});
  ws.play_release_state = ui::make_signal(JobStatus::idle());
  ws.play_release_log = ui::make_signal(JobLogLines{});
  ws.drawer_open = ui::make_signal(false);
  ws.drawer_job = ui::make_signal(JobKind::Screenshots);
  ws.scope = rt.root_scope();
  ws.services = std::make_shared<WsServices>();
  ui::provide_root_context(rt, ws);
  return ws;
}

inline Ws make_view_test_ws(ui::TestHost& host, std::filesystem::path folder, ProjectState project = {}) {
  return make_view_test_ws(host.runtime(), std::move(folder), std::move(project));
}

}  // namespace mq::test
