// The Build step: the prerequisite cards, the Build job's status, and one card per
// target platform with the next numbers, the newest built files, their checks and
// the build buttons. The page runs nothing itself: the buttons start the Build job.
#include "src/workspace/pages/build_step.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/accounts/android_signing.h"
#include "src/workspace/mod/project_scripts.h"
#include "src/workspace/pages/step_widgets.h"
#include "src/workspace/view/build_cards.h"
#include "src/workspace/view/check_item.h"
#include "src/workspace/view/status_pill.h"
#include "src/workspace/view/step_pages.h"
#include "src/workspace/ws/step_marks.h"
#include "src/workspace/ws/ws.h"
#include "ui/hooks.h"

namespace mq {

namespace {

// These names also identify the running job: a button passes one to start_build, and the cards
// compare the Build job's text with them to find out whose spinner to show. Both uses must keep
// the same constant.
constexpr std::string_view kIpaScript = "build_ios_distribution.sh";
constexpr std::string_view kAabScript = "build_android_release.sh";
constexpr std::string_view kApkScript = "build_apk.sh";

ui::Node phone_icon() { return line_icon({"M6 2h12v20H6z", "M11 18.5h2"}); }
ui::Node package_icon() {
  return line_icon({"M21 16V8a2 2 0 00-1-1.73l-7-4a2 2 0 00-2 0l-7 4A2 2 0 003 8v8a2 2 0 001 1.73l7 4a2 2 0 002 "
                    "0l7-4A2 2 0 0021 16z",
                    "M3.3 7l8.7 5 8.7-5", "M12 22V12"});
}
ui::Node download_icon() {
  return line_icon({"M21 15v4a2 2 0 01-2 2H5a2 2 0 01-2-2v-4", "M7 10l5 5 5-5", "M12 15V3"});
}

// A Dioxus project's own builds leave their files in the project folder, so the
// artifact field only shows once a path is set; any other project always shows it.
bool shows_artifact_field(bool dioxus, std::string_view path) { return !dioxus || !trim(path).empty(); }

// Shows the iOS numbers, the newest IPA and its checks. The row saying an IPA can't be made here
// appears only without Apple's tools and without an IPA, so one that was built elsewhere and found
// is shown normally.
ui::Node ios_card(const Ws& ws, const ProjectState& state, const BuiltFiles& built, bool dioxus,
                  std::string_view running) {
  // running is empty while no build runs, so this is true only during the iOS script.
  const bool building = running == kIpaScript;
  return ui::div().cls("card platform-card").child(
      ui::h2().cls("build-ios-title").child(phone_icon()).text("iOS"),
      next_build_row(ws, state.version, state.ios_build_number), artifact_line(built.ipa, "IPA"),
      kAppleToolsHere || built.ipa
          ? ui::empty()
          : ui::ul().cls("check-list").child(not_applicable_item("IPA", std::string(kSetUpOnAMac))),
      build_checks(ws, ws.ipa_checks.read()),
      shows_artifact_field(dioxus, state.ios_artifact_path)
          ? labelled_text_field(ws, "Built IPA", "build/MyApp.ipa",
                                "Where your own build leaves it \u2014 a file or a folder, relative to the project. "
                                "Empty: the project folder.",
                                &ProjectState::ios_artifact_path)
          : ui::empty(),
      ui::p().cls("settings-hint").text(
          "iOS builds need a Mac with Xcode \u2014 Apple makes its build and signing tools only for macOS. "
          "Everything else for iOS (screenshots, store text, uploading the listing) works here."),
      // Always disabled here: the IPA needs Xcode.
      ui::button()
          .cls("btn btn-build btn-build-ios")
          .flag("disabled", true)
          .on_click([ws] { ws.start_build(std::string(kIpaScript)); })
          .child(building ? ui::span().cls("spinner") : phone_icon())
          .text(building ? " Building IPA\u2026" : "Build iOS IPA"));
}

// Holds two builds, the signed AAB for the store and the APK for a test device, each with its own
// artifact line and button.
ui::Node android_card(const Ws& ws, const ProjectState& state, const BuiltFiles& built, bool dioxus,
                      std::string_view running, bool any_running) {
  const std::vector<CheckRow> signing = android_signing_checks(ws.signing.read());
  // One failed signing check is enough. The separate rows are then summed up in a single one that
  // points to the Accounts step, where the upload key card lists them in full. It informs only:
  // the build buttons do not depend on it.
  const bool key_missing = !all_ok(signing);
  // At most one of these two is true, since running holds a single script name. Both buttons are
  // still disabled by any_running, so neither build can be started while another one, of whatever
  // platform, is going.
  const bool aab = running == kAabScript;
  const bool apk = running == kApkScript;
  return ui::div().cls("card platform-card").child(
      ui::h2().cls("build-android-title").child(package_icon()).text("Android"),
      next_build_row(ws, state.version, state.android_version_code), artifact_line(built.aab, "AAB"),
      build_checks(ws, ws.aab_checks.read()),
      shows_artifact_field(dioxus, state.android_artifact_path)
          ? labelled_text_field(ws, "Built AAB", "app/build/outputs/bundle/release",
                                "Where your own build leaves it \u2014 a file or a folder, relative to the project. "
                                "The APK beside it is found too.",
                                &ProjectState::android_artifact_path)
          : ui::empty(),
      key_missing ? ui::ul().cls("check-list").child(check_row(ws, false, "Upload key",
                                                               "Not set up yet \u2014 the AAB can't be signed without it",
                                                               WorkspaceStep::Accounts))
                  : ui::empty(),
      ui::button()
          .cls("btn btn-build btn-build-android")
          .flag("disabled", any_running)
          .on_click([ws] { ws.start_build(std::string(kAabScript)); })
          .child(aab ? ui::span().cls("spinner") : package_icon())
          .text(aab ? " Building AAB\u2026" : "Build AAB (Google Play)"),
      artifact_line(built.apk, "APK"),
      ui::button()
          .cls("btn btn-build btn-build-android-secondary")
          .flag("disabled", any_running)
          .on_click([ws] { ws.start_build(std::string(kApkScript)); })
          .child(apk ? ui::span().cls("spinner spinner-dark") : download_icon())
          .text(apk ? " Building APK\u2026" : "Build APK (test device)"));
}

// What a build would run, before any has: never "Ready", which the build tools
// above may contradict.
std::string_view idle_build_text(const std::filesystem::path& folder, bool dioxus) {
  // Answered without looking into the folder: the scripts are written again before each build, so
  // whether they exist now says nothing.
  if (dioxus) return "No build run yet \u2014 build scripts are regenerated in the project folder before each build.";
  // The first script found settles it. A project with only build_apk.sh therefore gets this text
  // too, not the one about having no scripts.
  for (std::string_view script : {kIpaScript, kAabScript, kApkScript}) {
    if (find_build_script(folder, script)) {
      return "No build run yet \u2014 this project brings its own build scripts, so they are run as they are.";
    }
  }
  return "No build run yet \u2014 this project has no build scripts of its own (build_android_release.sh, "
         "build_ios_distribution.sh, build_apk.sh): add them, or build it your own way and set below where the "
         "built files are.";
}

// Shows the Build job's state, with the idle text standing in until a build has run.
ui::Node status_card(const Ws& ws, bool dioxus) {
  // An empty log has nothing to show, so the button appears with the first output and stays as
  // long as the log has content.
  const bool has_log = ws.job_log(JobKind::Build).read().size() > 0;
  return ui::div().cls("card build-status-card").child(ui::div().cls("publish-status-row").child(
      publish_status_pill(ws.job_status(JobKind::Build), idle_build_text(ws.folder.read(), dioxus)),
      has_log ? ui::button().cls("btn btn-sm").on_click([ws] { ws.show_job(JobKind::Build); }).text("Show log")
              : ui::empty()));
}

}  // namespace

// Without a file the kind fills the sentence, as in "No IPA built yet". With one, the line shows a
// short label and keeps the full path in the tooltip; kind is not used then.
ui::Node artifact_line(const std::optional<BuiltFile>& file, std::string_view kind) {
  if (!file) return ui::p().cls("artifact-line artifact-none").text(fmt::format("No {} built yet", kind));
  return ui::p().cls("artifact-line").attr("title", path_text(file->path)).child(check_icon()).text(
      file_entry_label(*file));
}

// Shows the numbers the project holds, without raising them: version " 1.4.0 " and build 12 give
// "Next: 1.4.0 (12)". They are edited in the Version step, where the button leads.
ui::Node next_build_row(const Ws& ws, std::string_view version, std::uint32_t build) {
  return ui::div().cls("next-build").child(
      ui::span().text(fmt::format("Next: {} ({})", trim(version), build)),
      ui::button().cls("btn btn-sm").on_click([ws] { ws.go_to_step(WorkspaceStep::Version); }).text("Change"));
}

// Folds the check rows under a summary. No rows means there is nothing to report, so nothing is
// drawn, not even the summary claiming that the build was checked.
ui::Node build_checks(const Ws& ws, std::vector<CheckRow> rows) {
  if (rows.empty()) return ui::empty();
  // Counted before the rows are moved into the list below. With three rows of which one is not ok,
  // failing is 1 and the summary reads "1 problem(s) in this build".
  const auto failing = static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const CheckRow& r) {
    return !r.ok;
  }));
  // Opens by itself only when something failed; a build that passed keeps its rows folded away.
  return ui::details().cls("build-checks").flag("open", failing > 0).child(
      ui::summary().text(failing > 0 ? fmt::format("{} problem(s) in this build", failing)
                                     : std::string("Checked: signer, identifiers, version")),
      ui::ul().cls("check-list").children(check_list_rows(ws, std::move(rows))));
}

// Gathers what the cards need and passes it down, so both platform cards are drawn from the same
// job state and the same set of built files. A platform the project does not target gets no card.
ui::Node BuildStep() {
  const Ws ws = ui::use_context<Ws>();
  const ProjectState& state = ws.project.read();
  const BuildState build = ws.job_state<JobKind::Build>();
  const bool any_running = build.phase == BuildState::Phase::Running;
  // The job's text is taken only while it runs. In any other phase running stays empty and matches
  // no script name, so no button is left with a spinner after the build has ended.
  const std::string running = any_running ? build.text : std::string();
  const bool dioxus = ws.is_dioxus.read();
  const BuiltFiles built = ws.built_files.read();
  const PlatformType platform = state.platform_type;
  return ui::div().cls("step-build").child(
      ui::component(DoctorCard), ui::component(JavaCard), status_card(ws, dioxus), ui::component(BuildJavaFix),
      ui::div().cls("platform-cards").child(
          involves_ios(platform) ? ios_card(ws, state, built, dioxus, running) : ui::empty(),
          involves_android(platform) ? android_card(ws, state, built, dioxus, running, any_running)
                                     : ui::empty()));
}

}  // namespace mq
