/*
 * Checks how a workspace step's mark follows from the project state, the settings and the gathered
 * facts. Most tests start from a project in which every step is done, change one thing, and
 * compare the mark of one step with the expected one. That way a wrong mark points at the change
 * that caused it. The cases are tables run through a shared checker, which builds a new project
 * for each row. Across the tables, Pending stands for nothing there yet, NeedsAttention for
 * something partly done or wrong, and Running for a job under way.
 */
#include "src/workspace/ws/step_marks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The platform and version must match whole, while the action only has to start with the given
// text. So "Released to" finds "Released to internal (draft)", but "1.2" does not find the entry
// for "1.2.0". A state with no releases gives false.
TEST(HasRelease, MatchesPlatformVersionAndActionPrefix) {
  ProjectState s;
  s.releases.push_back({"2026-01-01 10:00", "android", "1.2.0", 5, "Released to internal (draft)"});
  EXPECT_TRUE(has_release(s, "android", "1.2.0", "Released to"));
  EXPECT_FALSE(has_release(s, "android", "1.2", "Released to"));
  EXPECT_FALSE(has_release(s, "ios", "1.2.0", "Released to"));
  EXPECT_FALSE(has_release(ProjectState{}, "ios", "1.2.0", "Submitted for review"));
}

// A project whose every step is complete, with the derived checks that go with it.
struct Complete {
  // Holds the files that must really exist on disk, the output image and the keystore. They have
  // to stay in place for as long as marks are being asked for.
  TempDir tmp;
  ProjectState state;
  Settings settings;
  StepFacts facts;

  // Fills the iOS and Android values alike, whatever the platform. A case can then blank one side
  // and show whether the platform under test looks at it: a blank iOS id is Pending on iOS but
  // Done on Android.
  explicit Complete(PlatformType platform) {
    state.platform_type = platform;
    state.app_name = "My App";
    state.project_slug = "myapp";
    state.ios_bundle_id = "com.example.myapp";
    state.android_bundle_id = "com.example.myapp";
    state.version = "1.2.0";
    state.ios_build_number = 3;
    state.android_version_code = 3;
    state.locales = {"en-US"};
    state.locale_sources["en-US"] = {"/shots/1.png"};
    // Only two of the five texts are filled. The complete project still counts as done, so the
    // three empty ones are optional on every platform.
    state.store_texts["en-US"] = StoreText{"An app", "", "", "", "Short"};
    // Written for real because the Screenshots mark depends on the file being there, as the
    // "outputs deleted" case shows. The source path "/shots/1.png" above is just an entry in the
    // state.
    state.output_paths = {{"iPhone", tmp.write("out/1.png", "png").string()}};
    // The iOS entry must stay first: the "no android release" case cuts the list to one entry and
    // relies on the Android one being dropped.
    state.releases = {{"2026-01-01 10:00", "ios", "1.2.0", 3, "Submitted for review"},
                      {"2026-01-01 11:00", "android", "1.2.0", 3, "Released to internal (draft)"}};
    settings.apple_identity = "Apple Distribution: Me (TEAM1)";
    facts.apple_tools = true;  // a Mac: every iOS row counts

    // The last value of each row is its ok flag, which the cases switch off to make a credential
    // missing.
    facts.store_credentials.app_store = {{"Key ID", "", true}, {"Issuer ID", "", true}};
    facts.store_credentials.google_play = {{"Service-account JSON", "", true}};
    facts.built_files.ipa = BuiltFile{"/out/app.ipa", {}, 1};
    facts.built_files.aab = BuiltFile{"/out/app.aab", {}, 1};
    facts.signing.keystore_path = tmp.write("upload.jks", "key");
    facts.signing.key_alias = "myapp";
    facts.signing.password_source = KeystorePasswordSource::CredentialStore;
    facts.signing.keystore_password = "secret";
    // Zero unpushed commits is not the same as no value: an empty optional means no upstream and
    // needs attention. The 4 changed files are there on purpose, since uncommitted changes must
    // not spoil the mark.
    facts.git_state = GitState{true, "git@example.com:me/app.git", 0u, 4};
    facts.backup_state = BackupState::Fresh;
    // The app id repeats ios_bundle_id and the team repeats the TEAM1 of the signing identity, so
    // the profile belongs to this app. Changing ios_bundle_id here means changing it in the
    // profile too.
    facts.profile = ProvisioningProfile{"/p.mobileprovision", "App Store",
                                        "com.example.myapp",  "TEAM1",
                                        "2999-01-01",         ProfileKind::AppStore};
  }
  // Works the mark out afresh on each call from the members as they are now, so a case can alter
  // them freely after construction.
  StepMark mark(WorkspaceStep step) const { return step_state(step, state, settings, facts); }
};

// Guards the starting point of all the tables below: if the unchanged project were not Done for a
// step, a case expecting another mark could pass for the wrong reason. A new step in kAllSteps is
// covered here without further work, and may need new values in Complete.
TEST(StepState, CompleteProjectIsDoneEverywhere) {
  for (PlatformType p : {PlatformType::Ios, PlatformType::Android, PlatformType::IosAndroid,
                         PlatformType::Desktop}) {
    const Complete c(p);
    for (WorkspaceStep step : kAllSteps) {
      EXPECT_EQ(c.mark(step), StepMark::Done)
          << platform_type_text(p) << " " << step_info(step).title;
    }
  }
}

// One row of a table: the change is applied to a complete project of the given platform, then the
// mark of the step is compared with the wanted one. The name is a view, so it must point at text
// that outlives the row, such as a literal.
struct MarkCase {
  std::string_view name;
  PlatformType platform;
  std::function<void(Complete&)> change;
  WorkspaceStep step;
  StepMark want;
};

// Builds a new project for every row, so no change leaks into the next and the rows can stand in
// any order. A mismatch is reported with the row's name and the remaining rows still run.
void check_cases(const std::vector<MarkCase>& cases) {
  for (const MarkCase& c : cases) {
    Complete project(c.platform);
    // Every row needs a callable here, because calling an empty std::function throws.
    c.change(project);
    EXPECT_EQ(project.mark(c.step), c.want) << c.name;
  }
}

constexpr auto kIos = PlatformType::Ios;
constexpr auto kAndroid = PlatformType::Android;
constexpr auto kBoth = PlatformType::IosAndroid;
constexpr auto kDesktop = PlatformType::Desktop;

// A missing name, slug or id of a targeted platform makes the step Pending. Leftover package names
// and git trouble only ask for attention.
TEST(StepState, App) {
  using S = WorkspaceStep;
  using M = StepMark;
  check_cases({
      {"blank name", kBoth, [](Complete& c) { c.state.app_name = "  "; }, S::App, M::Pending},
      {"blank slug", kBoth, [](Complete& c) { c.state.project_slug = ""; }, S::App, M::Pending},
      {"blank ios id on ios", kIos, [](Complete& c) { c.state.ios_bundle_id = ""; }, S::App,
       M::Pending},
      {"blank ios id on android", kAndroid, [](Complete& c) { c.state.ios_bundle_id = ""; }, S::App,
       M::Done},
      {"blank android id on android", kAndroid, [](Complete& c) { c.state.android_bundle_id = ""; },
       S::App, M::Pending},
      {"stale package on android", kAndroid,
       [](Complete& c) {
         // The same finding is used twice: it needs attention on Android and changes nothing on
         // iOS, where the Android package name plays no part.
         c.facts.package_findings = {{"src/main.rs", 3, "com.old"}};
       },
       S::App, M::NeedsAttention},
      {"stale package ignored on ios", kIos,
       [](Complete& c) {
         c.facts.package_findings = {{"src/main.rs", 3, "com.old"}};
       },
       S::App, M::Done},
      {"not a repository", kBoth, [](Complete& c) { c.facts.git_state = GitState{}; }, S::App,
       M::NeedsAttention},
      {"no remote", kBoth, [](Complete& c) { c.facts.git_state.remote.reset(); }, S::App,
       M::NeedsAttention},
      {"no upstream", kBoth, [](Complete& c) { c.facts.git_state.unpushed.reset(); }, S::App,
       M::NeedsAttention},
      {"unpushed commits", kBoth, [](Complete& c) { c.facts.git_state.unpushed = 2u; }, S::App,
       M::NeedsAttention},
      {"uncommitted changes do not count", kBoth,
       [](Complete& c) { c.facts.git_state.changed_files = 9; }, S::App, M::Done},
      {"blank slug wins over git", kBoth,
       [](Complete& c) {
         // Both problems are set at once to fix their order. Git alone would give NeedsAttention,
         // so Pending shows that the missing slug decides.
         c.state.project_slug = " ";
         c.facts.git_state = GitState{};
       },
       S::App, M::Pending},
  });
}

// The mark sums up several checks: all passing is Done, some passing is NeedsAttention, none
// passing is Pending. A single failed check on an otherwise complete project is therefore never
// Pending here.
TEST(StepState, Accounts) {
  using S = WorkspaceStep;
  using M = StepMark;
  // Fails the checks of both stores and the shared ones, so the same change serves every platform.
  // If a new account check is added, it has to fail here too, or "nothing passes" would turn into
  // NeedsAttention.
  const auto fail_everything = [](Complete& c) {
    c.settings.apple_identity = "";
    c.facts.profile.reset();
    // Switching off one row is enough: "Issuer ID" stays ok, yet the result is still Pending, so a
    // partly filled credential does not count as a pass.
    c.facts.store_credentials.app_store[0].ok = false;
    c.facts.store_credentials.google_play[0].ok = false;
    c.facts.signing = AndroidSigning{};
    c.facts.tracked_secrets = {".env"};
    c.facts.backup_state = BackupState::NoBackup;
  };
  // Desktop has just two checks, tracked secrets and the backup. With the backup missing one of
  // two passes, giving NeedsAttention; with a tracked secret as well none does, giving Pending.
  check_cases({
      {"stale backup alone", kBoth, [](Complete& c) { c.facts.backup_state = BackupState::Stale; },
       S::Accounts, M::NeedsAttention},
      {"tracked secret", kBoth, [](Complete& c) { c.facts.tracked_secrets = {".env"}; },
       S::Accounts, M::NeedsAttention},
      {"nothing passes", kBoth, fail_everything, S::Accounts, M::Pending},
      {"blank identity", kIos, [](Complete& c) { c.settings.apple_identity = " "; }, S::Accounts,
       M::NeedsAttention},
      {"no profile", kIos, [](Complete& c) { c.facts.profile.reset(); }, S::Accounts,
       M::NeedsAttention},
      {"profile for another app", kIos, [](Complete& c) { c.facts.profile->app_id = "com.other"; },
       S::Accounts, M::NeedsAttention},
      {"wildcard profile", kIos, [](Complete& c) { c.facts.profile->app_id = "com.example.*"; },
       S::Accounts, M::Done},
      {"failed asc test", kIos, [](Complete& c) { c.facts.asc_test = JobStatus::failed("401"); },
       S::Accounts, M::NeedsAttention},
      {"running and finished tests do not fail", kBoth,
       [](Complete& c) {
         // Only a failed connection test counts against the step. One that is running or has
         // finished leaves it Done.
         c.facts.asc_test = JobStatus::running("Connecting\u2026");
         c.facts.play_test = JobStatus::finished("OK");
       },
       S::Accounts, M::Done},
      {"failed play test on ios only", kIos,
       [](Complete& c) { c.facts.play_test = JobStatus::failed("401"); }, S::Accounts, M::Done},
      {"failed play test", kAndroid,
       [](Complete& c) { c.facts.play_test = JobStatus::failed("x"); }, S::Accounts,
       M::NeedsAttention},
      {"missing service account", kAndroid,
       [](Complete& c) { c.facts.store_credentials.google_play[0].ok = false; }, S::Accounts,
       M::NeedsAttention},
      {"keystore file gone", kAndroid,
       [](Complete& c) { c.facts.signing.keystore_path = c.tmp / "missing.jks"; }, S::Accounts,
       M::NeedsAttention},
      {"apple checks ignored on android", kAndroid,
       [](Complete& c) {
         // Three Apple checks fail together, and an Android project still has to come out Done.
         c.settings.apple_identity = "";
         c.facts.profile.reset();
         c.facts.store_credentials.app_store[0].ok = false;
       },
       S::Accounts, M::Done},
      {"desktop: one of two passes", kDesktop,
       [](Complete& c) { c.facts.backup_state = BackupState::NoBackup; }, S::Accounts,
       M::NeedsAttention},
      {"desktop: neither passes", kDesktop, fail_everything, S::Accounts, M::Pending},
  });
}

// Version looks at both build numbers whatever the platform, so an iOS build number of 0 needs
// attention even on Android. An empty version needs attention as well, rather than being Pending.
// Build compares the files found with those the platform calls for.
TEST(StepState, VersionAndBuild) {
  using S = WorkspaceStep;
  using M = StepMark;
  using P = BuildState::Phase;
  // These helpers take files away, so they rely on Complete starting with both an ipa and an aab.
  const auto only_aab = [](Complete& c) { c.facts.built_files.ipa.reset(); };
  const auto only_ipa = [](Complete& c) { c.facts.built_files.aab.reset(); };
  const auto none = [](Complete& c) { c.facts.built_files = BuiltFiles{}; };
  check_cases({
      {"padded version is trimmed", kBoth, [](Complete& c) { c.state.version = " 1.2 "; },
       S::Version, M::Done},
      {"invalid version", kBoth, [](Complete& c) { c.state.version = "1.2-beta"; }, S::Version,
       M::NeedsAttention},
      {"empty version", kBoth, [](Complete& c) { c.state.version = ""; }, S::Version,
       M::NeedsAttention},
      {"ios build 0 on android", kAndroid, [](Complete& c) { c.state.ios_build_number = 0; },
       S::Version, M::NeedsAttention},
      {"version code 0 on desktop", kDesktop, [](Complete& c) { c.state.android_version_code = 0; },
       S::Version, M::NeedsAttention},
      {"running", kBoth, [](Complete& c) { c.facts.jobs.get<JobKind::Build>().phase = P::Running; },
       S::Build, M::Running},
      {"failed", kBoth,
       [](Complete& c) { c.facts.jobs.get<JobKind::Build>() = BuildState::failed("x"); }, S::Build,
       M::NeedsAttention},
      {"finished counts the files", kIos,
       [&](Complete& c) {
         // A finished job is no proof of a build: with the files gone the step falls back to
         // Pending.
         c.facts.jobs.get<JobKind::Build>() = BuildState::finished("s");
         none(c);
       },
       S::Build, M::Pending},
      {"ios with only aab", kIos, only_aab, S::Build, M::NeedsAttention},
      {"ios with nothing", kIos, none, S::Build, M::Pending},
      {"android with only aab", kAndroid, only_aab, S::Build, M::Done},
      {"android with only ipa", kAndroid, only_ipa, S::Build, M::NeedsAttention},
      {"android apk does not count", kAndroid,
       [&](Complete& c) {
         // The clearing must come first, since it replaces the whole set and would wipe out the
         // apk set on the next line.
         none(c);
         c.facts.built_files.apk = BuiltFile{"/out/app.apk", {}, 1};
       },
       S::Build, M::Pending},
      {"both with one", kBoth, only_ipa, S::Build, M::NeedsAttention},
      {"both with none", kBoth, none, S::Build, M::Pending},
      {"desktop with none", kDesktop, none, S::Build, M::Done},
  });
}

// Languages wants screenshots for each language: one of two gives NeedsAttention, none gives
// Pending. Screenshots goes by the job first and then by the output files. Metadata looks only at
// the texts of the project's own languages.
TEST(StepState, LanguagesScreenshotsAndStoreText) {
  using S = WorkspaceStep;
  using M = StepMark;
  using G = GenerationState::Phase;
  check_cases({
      {"no languages", kBoth, [](Complete& c) { c.state.locales.clear(); }, S::Languages,
       M::Pending},
      {"no languages: store text done", kBoth,
       [](Complete& c) {
         // With no languages there is no text to wait for, so Metadata is Done, while Languages
         // itself is Pending in the case above.
         c.state.locales.clear();
         c.state.store_texts.clear();
       },
       S::Metadata, M::Done},
      {"one of two with screens", kBoth, [](Complete& c) { c.state.locales.push_back("de-DE"); },
       S::Languages, M::NeedsAttention},
      {"no screens at all", kBoth, [](Complete& c) { c.state.locale_sources.clear(); },
       S::Languages, M::Pending},
      {"generating", kBoth,
       [](Complete& c) { c.facts.jobs.get<JobKind::Screenshots>().phase = G::Compositing; },
       S::Screenshots, M::Running},
      {"generation failed", kBoth,
       [](Complete& c) { c.facts.jobs.get<JobKind::Screenshots>() = GenerationState::failed("x"); },
       S::Screenshots, M::NeedsAttention},
      {"outputs deleted", kBoth,
       [](Complete& c) {
         // The job still says Generated, but the mark must follow the disk.
         c.facts.jobs.get<JobKind::Screenshots>().phase = G::Generated;
         fs::remove(c.state.output_paths[0].second);
       },
       S::Screenshots, M::Pending},
      {"first output gone, second there", kBoth,
       [](Complete& c) {
         // The missing file goes in front of the real one, so a check of the first entry alone
         // would fail this case. One output that exists is enough for Done.
         c.state.output_paths.insert(c.state.output_paths.begin(), {"gone", "/no/such.png"});
       },
       S::Screenshots, M::Done},
      {"no outputs", kBoth, [](Complete& c) { c.state.output_paths.clear(); }, S::Screenshots,
       M::Pending},
      {"description of spaces", kBoth,
       [](Complete& c) { c.state.store_texts["en-US"].description = "   "; }, S::Metadata,
       M::NeedsAttention},
      {"short description needed on android", kAndroid,
       [](Complete& c) { c.state.store_texts["en-US"].short_description = ""; }, S::Metadata,
       M::NeedsAttention},
      {"short description not needed on ios", kIos,
       [](Complete& c) { c.state.store_texts["en-US"].short_description = ""; }, S::Metadata,
       M::Done},
      {"second language missing", kBoth, [](Complete& c) { c.state.locales.push_back("de-DE"); },
       S::Metadata, M::NeedsAttention},
      {"nothing typed", kBoth, [](Complete& c) { c.state.store_texts["en-US"] = StoreText{}; },
       S::Metadata, M::Pending},
      {"texts of other languages are not looked at", kBoth,
       [](Complete& c) {
         // The project's only language is en-US. A full French text must not hide that nothing has
         // been typed for it.
         c.state.store_texts.clear();
         c.state.store_texts["fr-FR"] = StoreText{"Une app", "", "", "", "Court"};
       },
       S::Metadata, M::Pending},
  });
}

// Here, with no Apple tools, what only a Mac provides is not waited for: a user who
// did all this machine can do sees Accounts and Build done; App Review still waits
// for an uploaded build of its own.
TEST(StepState, WithoutAppleToolsTheMacOnlyRowsDoNotCount) {
  using S = WorkspaceStep;
  using M = StepMark;
  // Wraps a case's own change in the setup of a machine without Apple tools. The extra change runs
  // last, on top of that setup, and is copied into the returned function so that it outlives this
  // call. Passing {} gives an empty function, hence the test before calling it.
  const auto no_mac = [](std::function<void(Complete&)> more) {
    return [more](Complete& c) {
      c.facts.apple_tools = false;
      c.settings.apple_identity = "";
      c.facts.profile.reset();
      c.facts.built_files.ipa.reset();
      if (more) more(c);
    };
  };
  // With the ipa out of the count, the aab is the only file a two-platform project waits for.
  // Losing it is none of one, so Pending, where a Mac that still had the ipa would show
  // NeedsAttention.
  check_cases({
      {"ios accounts", kIos, no_mac({}), S::Accounts, M::Done},
      {"both accounts", kBoth, no_mac({}), S::Accounts, M::Done},
      {"ios accounts still need the api key", kIos,
       no_mac([](Complete& c) { c.facts.store_credentials.app_store[0].ok = false; }), S::Accounts,
       M::NeedsAttention},
      {"ios build", kIos, no_mac({}), S::Build, M::Done},
      {"ios build with nothing built", kIos,
       no_mac([](Complete& c) { c.facts.built_files = BuiltFiles{}; }), S::Build, M::Done},
      {"ios build failed", kIos,
       no_mac([](Complete& c) { c.facts.jobs.get<JobKind::Build>() = BuildState::failed("x"); }),
       S::Build, M::NeedsAttention},
      {"both build with the aab", kBoth, no_mac({}), S::Build, M::Done},
      {"both build without the aab", kBoth,
       no_mac([](Complete& c) { c.facts.built_files.aab.reset(); }), S::Build, M::Pending},
      {"submit still needs the review", kIos, no_mac([](Complete& c) { c.state.releases.clear(); }),
       S::Submit, M::Pending},
  });
  // The default is false here, which is why Complete has to switch it on for the iOS rows to
  // count.
  EXPECT_FALSE(StepFacts{}.apple_tools);  // this machine
}

// Job states come before the release history: a running job wins over a failed one, and a failed
// one over an earlier release. Without either, each targeted store needs a matching entry for the
// current version. Desktop has no store to wait for.
TEST(StepState, Submit) {
  using S = WorkspaceStep;
  using M = StepMark;
  check_cases({
      {"play release failed after an earlier release", kBoth,
       [](Complete& c) { c.facts.jobs.get<JobKind::PlayRelease>() = JobStatus::failed("x"); },
       S::Submit, M::NeedsAttention},
      {"running beats failed", kBoth,
       [](Complete& c) {
         // Two different jobs are set, one failed and one running, because a single job could not
         // show which state wins.
         c.facts.jobs.get<JobKind::PlayRelease>() = JobStatus::failed("x");
         c.facts.jobs.get<JobKind::AppStoreListing>() = ListingState::uploading();
       },
       S::Submit, M::Running},
      {"android jobs ignored on ios", kIos,
       [](Complete& c) { c.facts.jobs.get<JobKind::PlayListing>() = ListingState::failed("x"); },
       S::Submit, M::Done},
      {"no review for this version", kIos, [](Complete& c) { c.state.version = "1.3.0"; },
       S::Submit, M::Pending},
      {"version trimmed", kBoth, [](Complete& c) { c.state.version = " 1.2.0 "; }, S::Submit,
       M::Done},
      {"no android release", kAndroid, [](Complete& c) { c.state.releases.resize(1); }, S::Submit,
       M::Pending},
      {"android listing only", kAndroid,
       [](Complete& c) {
         // Uploading a listing is recorded under the same platform and version, but its action
         // does not start with "Released to", so it does not count as a release.
         c.state.releases = {{"2026-01-01 10:00", "android", "1.2.0", 0, "Listing uploaded"}};
       },
       S::Submit, M::Pending},
      {"desktop", kDesktop, [](Complete& c) { c.state.releases.clear(); }, S::Submit, M::Done},
  });
}

}  // namespace
}  // namespace mq
