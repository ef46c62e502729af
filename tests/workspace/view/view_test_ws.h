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
  ws.package_checked = ui::make_memo([] { return std::string(); });
  ws.backup_state = ui::make_memo([] { return BackupFreshness{}; });
  ws.profile = ui::make_memo([] { return std::optional<ProvisioningProfile>{}; });
  ws.current_language = ui::make_signal(std::string("en-US"));
  make_job_signals(ws);
  ws.scope = rt.root_scope();
  ws.services = std::make_shared<WsServices>();
  ui::provide_root_context(rt, ws);
  return ws;
}

inline Ws make_view_test_ws(ui::TestHost& host, std::filesystem::path folder, ProjectState project = {}) {
  return make_view_test_ws(host.runtime(), std::move(folder), std::move(project));
}

}  // namespace mq::test
