#include "src/workspace/pages/submit_step.h"

#include <fmt/format.h>

#include <array>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <system_error>
#include <utility>

#include "src/core/text.h"
#include "src/workspace/checks/store_limits.h"
#include "src/workspace/mod/version.h"
#include "src/workspace/model/file_labels.h"
#include "src/workspace/pages/step_widgets.h"
#include "src/workspace/pages/store_status_card.h"
#include "src/workspace/view/icons.h"
#include "src/workspace/view/status_pill.h"
#include "src/workspace/view/step_pages.h"
#include "ui/async.h"
#include "ui/dialog.h"
#include "ui/hooks.h"

namespace mq {

namespace {

// The history shows the newest this many records; the file keeps more.
constexpr std::size_t kHistoryRows = 20;

struct Choice {
  std::string_view value;
  std::string_view label;
};

constexpr std::array<Choice, 4> kPlayTracks{{
    {"internal", "Internal test"},
    {"alpha", "Closed test"},
    {"beta", "Open test"},
    {"production", "Production"},
}};

constexpr std::array<Choice, 2> kPlayReleaseStatuses{{
    {"draft", "Draft"},
    {"completed", "Roll out"},
}};

constexpr std::string_view kIpaNeedsMac = "Needs a Mac: the upload runs Apple's xcrun altool";
constexpr std::string_view kNoAabYet = "No AAB yet \u2014 build one in the Build step";
constexpr std::string_view kProductionTrack = "production";

ui::Node phone_icon() { return line_icon({"M6 2h12v20H6z", "M11 18.5h2"}); }
ui::Node play_icon() { return line_icon({"M6 3l14 9-14 9z"}); }
ui::Node upload_icon() { return line_icon({"M12 16V4", "M7 9l5-5 5 5", "M4 16v3a2 2 0 002 2h12a2 2 0 002-2v-3"}); }

bool filled(std::string_view text) { return !trim(text).empty(); }

// One readiness row in the markup of the workspace's check lists; a failing row
// carries a button to the step that fixes it.
bool file_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(path), ec) && !ec;
}

std::string described_text(std::size_t described, std::size_t languages) {
  return fmt::format("{} of {} languages described", described, languages);
}

// The account row: passing only once the last connection test of this session
// reached the store with the keys in place.
CheckRow account_row(bool keys_ok, std::string_view missing, const std::string& id, const JobStatus& test) {
  if (!keys_ok) return {"Account", std::string(missing), false};
  switch (test.phase()) {
    case JobPhase::Finished: return {"Account", id, filled(id)};
    case JobPhase::Failed:
      return {"Account", fmt::format("The last connection test failed: {}", test.text().value_or("")), false};
    case JobPhase::Running: return {"Account", "Testing the connection\u2026", false};
    case JobPhase::Idle: break;
  }
  return {"Account", "Keys in place, not tested yet \u2014 Test connection in the Accounts step", false};
}

// " · too long: …" for the texts over their limits, else nothing.
std::string over_limit_note(const ProjectState& s, StoreListing store) {
  const std::vector<OverLimit> over = store_texts_over_limit(s, store);
  return over.empty() ? std::string() : " \u00b7 too long: " + over_limit_list(over);
}

// The "Build checks" row follows only a built file.
void add_build_rows(std::vector<ReadinessRow>& rows, std::string_view label, const std::optional<BuiltFile>& file,
                    const std::vector<CheckRow>& checks) {
  rows.push_back(
      {{std::string(label), file ? file_entry_label(*file) : "Not built yet", file.has_value()}, WorkspaceStep::Build});
  if (file) rows.push_back({build_checks_row(checks), WorkspaceStep::Build});
}

ui::Node stage_button(std::string_view label, std::string_view running_label, std::string cls, const JobStatus& status,
                      bool disabled, std::function<void()> click) {
  ui::Node button = ui::button().cls(std::move(cls)).attr("type", "button").flag("disabled", disabled);
  if (status.is_running()) {
    button.child(ui::span().cls("spinner")).text(" " + std::string(running_label));
  } else {
    button.child(upload_icon()).text(std::string(label));
  }
  return std::move(button).on_click(std::move(click));
}

// A select over fixed choices: the stored value is its value, and the option of
// that value (if any) is the selected one.
ui::Node options_select(const std::string& stored, std::span<const Choice> choices,
                        std::function<void(const std::string&)> change) {
  std::vector<ui::Node> options;
  options.reserve(choices.size());
  for (const Choice& c : choices) {
    options.push_back(ui::option()
                          .attr("value", std::string(c.value))
                          .flag("selected", c.value == stored)
                          .text(std::string(c.label)));
  }
  return ui::select().cls("text-input").attr("value", stored).on_change(std::move(change)).children(std::move(options));
}

ui::Node check_list(const Ws& ws, const std::vector<ReadinessRow>& rows) {
  std::vector<ui::Node> items;
  items.reserve(rows.size());
  for (const ReadinessRow& r : rows) items.push_back(check_row(ws, r.row.ok, r.row.label, r.row.detail, r.fix));
  return ui::ul().cls("check-list").children(std::move(items));
}

// "Build checks: {label}: {detail}" of the newest bundle's first failing check.
std::optional<std::string> failing_build_check(const std::vector<CheckRow>& checks) {
  std::optional<std::string> failure = first_failure(checks);
  if (failure) return "Build checks: " + *failure;
  return std::nullopt;
}

// A release to Production reaches every user: it starts only after an OK.
ui::Task<void> confirm_then_release(Ws ws, std::string question) {
  // Awaited as a named awaiter: g++ 12 drops the frame of a task that awaits
  // this one as a temporary inside a condition.
  ui::ConfirmAwaiter asking = ui::confirm_dialog(std::move(question));
  const bool ok = co_await asking;
  if (!ok) co_return;
  ws.start_play_release();
}

ui::Node app_store_card(const Ws& ws, const ProjectState& s, const JobStates& jobs) {
  const JobStatus listing = job_status(jobs, JobKind::AppStoreListing);
  const JobStatus ipa = job_status(jobs, JobKind::IpaUpload);
  const JobStatus review = job_status(jobs, JobKind::AppReview);
  std::vector<ui::Node> review_controls;
  review_controls.push_back(
      ui::label()
          .cls("toggle-row")
          .child(ui::input()
                     .attr("type", "checkbox")
                     .flag("checked", s.exempt_encryption)
                     .on_change([ws](const std::string& value) { ws.set_exempt_encryption(value); }),
                 ui::span().text("The app uses only exempt encryption (HTTPS, OS crypto)")));
  review_controls.push_back(stage_button("Submit for review", "Submitting…", "btn btn-publish", review,
                                         review.is_running(), [ws] { ws.start_review_submission(); }));
  const std::optional<std::string> blocked = listing_upload_blocker(s, StoreListing::AppStore);
  std::vector<ui::Node> listing_controls;
  listing_controls.push_back(stage_button("Upload listing", "Uploading…", "btn stage-btn", listing,
                                          listing.is_running() || blocked, [ws] { ws.start_app_store_listing(); }));
  std::vector<ui::Node> ipa_controls;
  // The upload needs Apple's tool, which only a Mac has: the button stays off.
  ipa_controls.push_back(
      stage_button("Upload IPA", "Uploading IPA…", "btn stage-btn", ipa, true, [ws] { ws.start_ipa_upload(); }));

  return ui::div()
      .cls("card platform-card")
      .child(ui::h2().cls("build-ios-title").child(phone_icon()).text("App Store"),
             check_list(ws, app_store_readiness(s, ws.store_credentials.read(), ws.built_files.read(),
                                                ws.ipa_checks.read(), ws.asc_test.read())),
             release_stage_card(
                 "1 · Listing",
                 "Store text and screenshots for every language. Languages missing in App Store Connect are "
                 "added.",
                 listing, blocked ? std::string_view(*blocked) : std::string_view("Ready"),
                 std::move(listing_controls)),
             release_stage_card("2 · Build", "IPA upload needs macOS (xcrun altool).", ipa, kIpaNeedsMac,
                                std::move(ipa_controls)),
             release_stage_card(
                 "3 · App Review",
                 "Waits for the uploaded build to finish processing, attaches it to the version and submits "
                 "it.",
                 review, "Ready", std::move(review_controls)));
}

ui::Node google_play_card(const Ws& ws, const ProjectState& s, const JobStates& jobs) {
  const JobStatus listing = job_status(jobs, JobKind::PlayListing);
  const JobStatus release = job_status(jobs, JobKind::PlayRelease);
  const BuiltFiles& built = ws.built_files.read();

  const std::optional<std::string> blocked = listing_upload_blocker(s, StoreListing::GooglePlay);
  std::vector<ui::Node> listing_controls;
  listing_controls.push_back(stage_button("Upload listing", "Uploading…", "btn stage-btn", listing,
                                          listing.is_running() || blocked, [ws] { ws.start_play_listing(); }));
  const std::vector<CheckRow>& aab_checks = ws.aab_checks.read();
  const std::optional<std::string> release_blocker = play_release_blocker(built.aab.has_value(), aab_checks);
  std::vector<ui::Node> release_controls;
  release_controls.push_back(
      ui::div()
          .cls("release-options")
          .child(options_select(s.play_track, kPlayTracks, [ws](const std::string& v) { ws.set_play_track(v); }),
                 options_select(s.play_release_status, kPlayReleaseStatuses,
                                [ws](const std::string& v) { ws.set_play_release_status(v); })));
  release_controls.push_back(ui::p().cls("settings-hint").text("Apps that were never published only accept Draft."));
  auto start_release = [ws] {
    const ProjectState& now = ws.project.peek();
    if (trim(now.play_track) != kProductionTrack) {
      ws.start_play_release();
      return;
    }
    // A task of the page: leaving the step while the question is open starts nothing.
    ui::spawn(confirm_then_release(ws, production_question(now, ws.aab_checks.peek())));
  };
  release_controls.push_back(stage_button("Release AAB", "Releasing…", "btn btn-publish btn-publish-android", release,
                                          release_blocker || release.is_running(), std::move(start_release)));

  return ui::div()
      .cls("card platform-card")
      .child(ui::h2().cls("build-android-title").child(play_icon()).text("Google Play"),
             check_list(ws, google_play_readiness(s, ws.store_credentials.read(), built, aab_checks, ws.play_test.read())),
             release_stage_card("1 · Listing", "Store text, phone screenshots and feature graphic for every language.",
                                listing, blocked ? std::string_view(*blocked) : std::string_view("Ready"),
                                std::move(listing_controls)),
             release_stage_card("2 · Release",
                                "Uploads the newest AAB and puts it on a track, with What's new as release notes.",
                                release, release_blocker ? std::string_view(*release_blocker) : std::string_view("Ready"),
                                std::move(release_controls)));
}

ui::Node history_card(const std::vector<ReleaseRecord>& releases) {
  ui::Node card = ui::div().cls("card").child(ui::h2().text("History"));
  if (releases.empty())
    return std::move(card).child(ui::p().cls("output-empty").text("Uploads and releases will be listed here."));
  std::vector<ui::Node> rows;
  const std::size_t shown = std::min(releases.size(), kHistoryRows);
  for (std::size_t i = 0; i < shown; ++i) {
    const ReleaseRecord& r = releases[i];
    const std::string version = r.build != 0 ? fmt::format("{} ({})", r.version, r.build) : r.version;
    rows.push_back(ui::h("tr").child(ui::h("td").text(r.at),
                                     ui::h("td").text(r.platform == "ios" ? "App Store" : "Google Play"),
                                     ui::h("td").text(version), ui::h("td").text(r.action)));
  }
  ui::Node head = ui::h("tr");
  for (const char* th : {"When (UTC)", "Store", "Version", "What"}) head.child(ui::h("th").text(th));
  return std::move(card).child(ui::h("table").cls("history").child(ui::h("thead").child(std::move(head)),
                                                                   ui::h("tbody").children(std::move(rows))));
}

}  // namespace

bool is_ios_export_set(std::string_view label) { return label.starts_with("iOS "); }

bool is_android_export_set(std::string_view label) {
  return label.find("Android Phone") != std::string_view::npos ||
         label.find("Android Feature") != std::string_view::npos;
}

std::size_t count_described_languages(const std::vector<std::string>& languages,
                                      const std::map<std::string, StoreText>& store_texts) {
  std::size_t n = 0;
  for (const std::string& language : languages) {
    auto entry = store_texts.find(language);
    if (entry != store_texts.end() && filled(entry->second.description) && filled(entry->second.short_description)) {
      ++n;
    }
  }
  return n;
}

CheckRow build_checks_row(const std::vector<CheckRow>& checks) {
  for (const CheckRow& c : checks) {
    if (!c.ok) return {"Build checks", c.label + ": " + c.detail, false};
  }
  if (!checks.empty()) return {"Build checks", "Signer, identifiers, version and target all fine", true};
  return {"Build checks", "Checking…", false};
}

std::optional<std::string> play_release_blocker(bool has_aab, const std::vector<CheckRow>& aab_checks) {
  if (!has_aab) return std::string(kNoAabYet);
  return failing_build_check(aab_checks);
}

std::string production_question(const ProjectState& s, const std::vector<CheckRow>& aab_checks) {
  std::string release = fmt::format("{} ({})", trim(s.version), s.android_version_code);
  for (const CheckRow& row : aab_checks) {
    // The bundle's own version, as its check read it from the file.
    if (row.label == "Version" && row.ok) release = row.detail;
  }
  return fmt::format("Release {} to Production on Google Play? Every user of the app gets it.", release);
}

ui::Node build_checks_summary(const Ws& ws, const std::vector<CheckRow>& checks) {
  const CheckRow row = build_checks_row(checks);
  return check_row(ws, row.ok, row.label, row.detail, WorkspaceStep::Build);
}

std::vector<ReadinessRow> app_store_readiness(const ProjectState& s, const CredentialChecks& credentials,
                                              const BuiltFiles& built, const std::vector<CheckRow>& ipa_checks,
                                              const JobStatus& account_test) {
  std::vector<ReadinessRow> rows;
  rows.push_back({account_row(all_ok(credentials.app_store), "API key missing or incomplete", s.ios_bundle_id,
                              account_test),
                  WorkspaceStep::Accounts});

  const std::string version(trim(s.version));
  const bool version_ok = is_valid_version(version);
  rows.push_back({{"Version", version_ok ? version : "Not a valid version", version_ok}, WorkspaceStep::Version});

  std::size_t described = 0;
  for (const std::string& language : s.locales) {
    auto entry = s.store_texts.find(language);
    if (entry != s.store_texts.end() && filled(entry->second.description)) ++described;
  }
  const bool has_url = filled(s.support_url);
  const bool url_ok = is_https_url(trim(s.support_url));
  std::string text_detail = described_text(described, s.locales.size());
  if (!has_url) {
    text_detail += " · no support URL";
  } else if (!url_ok) {
    text_detail += " · the support URL is not an https:// address";
  }
  const std::string too_long = over_limit_note(s, StoreListing::AppStore);
  text_detail += too_long;
  rows.push_back({{"Store text", std::move(text_detail), described == s.locales.size() && url_ok && too_long.empty()},
                  WorkspaceStep::Metadata});

  std::vector<const std::string*> files;  // labels of the App Store files still on disk
  for (const auto& [label, path] : s.output_paths) {
    if (is_ios_export_set(label) && file_exists(path)) files.push_back(&label);
  }
  std::size_t covered = 0;
  for (const std::string& language : s.locales) {
    const std::string tag = "[" + language + "]";
    for (const std::string* label : files) {
      if (label->find(tag) != std::string::npos) {
        ++covered;
        break;
      }
    }
  }
  rows.push_back({{"Screenshots", fmt::format("{} files · {} of {} languages", files.size(), covered, s.locales.size()),
                   !files.empty()},
                  WorkspaceStep::Screenshots});

  add_build_rows(rows, "IPA", built.ipa, ipa_checks);
  return rows;
}

std::vector<ReadinessRow> google_play_readiness(const ProjectState& s, const CredentialChecks& credentials,
                                                const BuiltFiles& built, const std::vector<CheckRow>& aab_checks,
                                                const JobStatus& account_test) {
  std::vector<ReadinessRow> rows;
  rows.push_back({account_row(all_ok(credentials.google_play), "Service account missing", s.android_bundle_id,
                              account_test),
                  WorkspaceStep::Accounts});

  const std::size_t described = count_described_languages(s.locales, s.store_texts);
  const std::string too_long = over_limit_note(s, StoreListing::GooglePlay);
  rows.push_back({{"Store text", described_text(described, s.locales.size()) + too_long,
                   described == s.locales.size() && too_long.empty()},
                  WorkspaceStep::Metadata});

  std::size_t files = 0;
  for (const auto& [label, path] : s.output_paths) {
    if (is_android_export_set(label) && file_exists(path)) ++files;
  }
  rows.push_back({{"Screenshots", fmt::format("{} files", files), files >= 1}, WorkspaceStep::Screenshots});

  add_build_rows(rows, "AAB", built.aab, aab_checks);
  return rows;
}

ui::Node release_stage_card(std::string_view title, std::string_view hint, const JobStatus& status,
                            std::string_view idle_text, std::vector<ui::Node> controls) {
  return ui::div()
      .cls("release-stage")
      .child(ui::h3().text(std::string(title)), ui::p().cls("settings-hint").text(std::string(hint)),
             ui::div().cls("publish-status-row").child(publish_status_pill(status, idle_text)),
             ui::fragment(std::move(controls)));
}

ui::Node SubmitStep() {
  const Ws ws = ui::use_context<Ws>();
  const ProjectState& s = ws.project.read();
  const JobStates jobs = ws.job_states();

  ui::Node cards = ui::div().cls("platform-cards");
  if (involves_ios(s.platform_type)) cards.child(app_store_card(ws, s, jobs));
  if (involves_android(s.platform_type)) cards.child(google_play_card(ws, s, jobs));
  return ui::fragment([&] {
    std::vector<ui::Node> page;
    page.push_back(std::move(cards));
    page.push_back(ui::component(StoreStatusCard));
    page.push_back(history_card(s.releases));
    return page;
  }());
}

}  // namespace mq
