// The Submit step: for each store the project targets, a card with the rows that
// say whether the project is ready for it and the numbered release stages with
// their buttons; then the store status card and the release history. The page
// keeps no state: it reads the workspace at every render, and its buttons only
// call the handle's starters.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/project/project_state.h"
#include "src/workspace/accounts/credential_checks.h"
#include "src/workspace/model/check_row.h"
#include "src/workspace/model/job_types.h"
#include "src/workspace/ws/ws.h"
#include "ui/node.h"

namespace mq {

// A readiness row and the step whose page supplies what it asks for.
struct ReadinessRow {
  CheckRow row;
  WorkspaceStep fix = WorkspaceStep::Submit;
  friend bool operator==(const ReadinessRow&, const ReadinessRow&) = default;
};

// An App Store export: the label begins with "iOS ".
bool is_ios_export_set(std::string_view label);
// A Google Play export: the label holds "Android Phone" or "Android Feature".
bool is_android_export_set(std::string_view label);

// The languages whose entry has both a filled description and a filled short
// description.
std::size_t count_described_languages(const std::vector<std::string>& languages,
                                      const std::map<std::string, StoreText>& store_texts);

// The "Build checks" row over the checks of the newest IPA or AAB: the first
// failing check, "all fine", or "Checking…" while there are no rows yet.
CheckRow build_checks_row(const std::vector<CheckRow>& checks);
ui::Node build_checks_summary(const Ws& ws, const std::vector<CheckRow>& checks);

// The readiness rows of each store card, in the card's order. The screenshot rows
// look each exported file up on disk. The account row passes only when the keys
// are in place and `account_test`, the store's last connection test, passed.
std::vector<ReadinessRow> app_store_readiness(const ProjectState& s, const CredentialChecks& credentials,
                                              const BuiltFiles& built, const std::vector<CheckRow>& ipa_checks,
                                              const JobStatus& account_test);
std::vector<ReadinessRow> google_play_readiness(const ProjectState& s, const CredentialChecks& credentials,
                                                const BuiltFiles& built, const std::vector<CheckRow>& aab_checks,
                                                const JobStatus& account_test);

// Why "Release AAB" is off: no AAB, or the newest bundle's failing check.
std::optional<std::string> play_release_blocker(bool has_aab, const std::vector<CheckRow>& aab_checks);

// The question a release to Production asks first, with the bundle's version and
// code as its check read them (the project's when the check has not read them).
std::string production_question(const ProjectState& s, const std::vector<CheckRow>& aab_checks);

// One release stage: its title, hint, the status line of its job (the idle text
// while idle) and its controls.
ui::Node release_stage_card(std::string_view title, std::string_view hint, const JobStatus& status,
                            std::string_view idle_text, std::vector<ui::Node> controls);

}  // namespace mq
