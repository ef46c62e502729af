/*
 * Builds small IPAs and checks the four rows that `check_ipa` gives: bundle ID, version, signer
 * and provisioning profile. The fixture points TMPDIR and PATH into its own folder, so a test
 * decides which Mac tools exist and can see what the check leaves on disk. An archive that cannot
 * be opened, or that has no app inside, gives a single "Readable" row instead. After each test the
 * temporary folder must be empty again.
 */
#include "src/workspace/verify/ipa_check.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/temp_dir.h"
#include "workspace/java/fake_jdk.h"

namespace mq {

namespace {

namespace fs = std::filesystem;
using test::make_executable;

// Rows as text, so that a failure shows them.
std::vector<std::string> texts(const std::vector<CheckRow>& rows) {
  std::vector<std::string> out;
  for (const CheckRow& r : rows) out.push_back(fmt::format("{} | {} | {}", r.label, r.detail, r.ok ? "ok" : "bad"));
  return out;
}
std::string text(const CheckRow& r) { return texts({r})[0]; }
using test::ScopedEnv;
using test::TempDir;

// The two kinds of profile differ only in the list of provisioned devices: with it the profile is
// read as Ad Hoc, without it as App Store. The app id is written with the team prefix, as in
// ABCDE12345.com.example.notes.
std::string profile_text(std::string_view app_id, bool ad_hoc, std::string_view expiry = "2031-05-06") {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
      "\t<key>Name</key>\n\t<string>Notes Store</string>\n"
      "\t<key>TeamIdentifier</key>\n\t<array>\n\t\t<string>ABCDE12345</string>\n\t</array>\n"
      "\t<key>Entitlements</key>\n\t<dict>\n\t\t<key>application-identifier</key>\n"
      "\t\t<string>ABCDE12345.{}</string>\n\t</dict>\n"
      "\t<key>ExpirationDate</key>\n\t<date>{}T10:00:00Z</date>\n{}"
      "</dict>\n</plist>\n",
      app_id, expiry,
      ad_hoc ? "\t<key>ProvisionedDevices</key>\n\t<array>\n\t\t<string>0001</string>\n\t</array>\n" : "");
}

// IPAs zipped by the test with the real `zip`, checked with the real `unzip`;
// `plutil` and `codesign` are fakes on PATH only where a test asks for them.
class IpaCheck : public ::testing::Test {
 protected:
  // PATH is replaced, not extended, so a tool is found only in `bin` or the two system folders,
  // with `bin` first so that a fake wins. Both variables name folders that the body creates before
  // a test starts its first program.
  IpaCheck()
      : tmp_("TMPDIR", (dir_ / "tmp").string()), path_("PATH", (dir_ / "bin").string() + ":/usr/bin:/bin") {
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "bin");
  }

  // Zips the files (relative path, content) into an IPA and gives its path.
  fs::path zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) const {
    const fs::path src = dir_ / ("src-" + name);
    for (const auto& [rel, text] : files) dir_.write(fs::path("src-" + name) / rel, text);
    const fs::path out = dir_ / (name + ".ipa");
    const auto ran = platform::run_process({.argv = {"zip", "-q", "-r", out.string(), "."}, .cwd = src});
    EXPECT_TRUE(ran && ran->status.success());
    return out;
  }

  fs::path good_ipa(bool ad_hoc = false) const {
    return zip(ad_hoc ? "adhoc" : "store",
               {{"Payload/Notes.app/Info.plist", "<plist/>"},
                {"Payload/Notes.app/embedded.mobileprovision", profile_text("com.example.notes", ad_hoc)}});
  }

  // Both scripts ignore their arguments. The quoted 'EOF' stops the shell from expanding anything
  // in the JSON. The signer is written inside single quotes and so must not contain one. codesign
  // answers on stderr, as the real tool does when it displays a signature, and names two
  // authorities, of which the check is expected to report the first. A second call overwrites both
  // scripts.
  void fake_mac_tools(std::string_view authority, std::string_view info_json = "") const {
    make_executable(dir_.write(
        "bin/plutil", fmt::format("#!/bin/sh\ncat <<'EOF'\n{}\nEOF\n",
                                  info_json.empty() ? R"({"CFBundleIdentifier":"com.example.notes",)"
                                                      R"("CFBundleShortVersionString":"1.2.0","CFBundleVersion":"7"})"
                                                    : info_json)));
    make_executable(dir_.write("bin/codesign", fmt::format("#!/bin/sh\necho 'Executable=/x' >&2\n"
                                                           "echo 'Authority={}' >&2\necho 'Authority=Apple WWDR' >&2\n",
                                                           authority)));
  }

  // Runs before the members are destroyed, so the folder can still be inspected here.
  void TearDown() override {
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp")) << "the work folder stays behind";
  }

  // Has to stay ahead of the two guards: members are initialised in this order, and the guards'
  // values are built from this path. Destruction runs backwards, so the environment is restored
  // before the folder goes.
  TempDir dir_;
  ScopedEnv tmp_;
  ScopedEnv path_;
};

// Without plutil the built ID is empty, which is why the text reads "Built as , but". The profile
// is still readable, since it is plain XML in the archive.
TEST_F(IpaCheck, WithoutTheMacToolsOnlyTheProfileRowCanPass) {
  const auto rows = check_ipa(good_ipa(), "com.example.notes");
  EXPECT_EQ(texts(rows), (std::vector<std::string>{
                             "Bundle ID | Built as , but the app is com.example.notes | bad",
                             "Version | ? (?) | bad",
                             "Signed for distribution | Not signed | bad",
                             "Provisioning profile | Notes Store \u00b7 App Store \u00b7 expires 2031-05-06 | ok",
                         }));
  EXPECT_TRUE(check_ipa(good_ipa(), "")[0].ok);  // both ids empty
}

// Signer and profile are judged separately. A development signer fails its own row while the App
// Store profile passes, and a distribution signer does not rescue an Ad Hoc profile. Both the
// "iPhone Distribution" and the "Apple Distribution" names are accepted.
TEST_F(IpaCheck, SignerAndProfileKindDecide) {
  struct Case {
    std::string authority;
    bool ad_hoc;
    bool signed_ok;
    bool profile_ok;
  };
  for (const Case& c : {Case{"Apple Development: Jo (X1)", false, false, true},
                        Case{"iPhone Distribution: Example Ltd (ABCDE12345)", false, true, true},
                        Case{"Apple Distribution: Example Ltd (ABCDE12345)", true, true, false}}) {
    fake_mac_tools(c.authority);
    const auto rows = check_ipa(good_ipa(c.ad_hoc), "com.example.notes");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(text(rows[0]), text(CheckRow{"Bundle ID", "com.example.notes", true}));
    EXPECT_EQ(text(rows[1]), text(CheckRow{"Version", "1.2.0 (7)", true}));
    EXPECT_EQ(text(rows[2]), text(CheckRow{"Signed for distribution", c.authority, c.signed_ok}));
    EXPECT_EQ(rows[3].ok, c.profile_ok) << text(rows[3]);
    if (c.ad_hoc) {
      EXPECT_NE(rows[3].detail.find("Ad Hoc"), std::string::npos);
    }
  }
}

// Each missing half of the version is shown as a question mark, so the build number 7 survives as
// "? (7)", and the row fails.
TEST_F(IpaCheck, MissingVersionAndOtherBundleId) {
  fake_mac_tools("Apple Distribution: X", R"({"CFBundleIdentifier":"com.other","CFBundleVersion":"7"})");
  const auto rows = check_ipa(good_ipa(), "com.example.notes");
  EXPECT_EQ(text(rows[0]), text(CheckRow{"Bundle ID", "Built as com.other, but the app is com.example.notes", false}));
  EXPECT_EQ(text(rows[1]), text(CheckRow{"Version", "? (7)", false}));
}

// Four ways to end with the one row: a file that is no zip, an archive without a Payload folder,
// an app folder whose suffix is in capitals, and a path that does not exist. The third shows that
// the suffix is matched with case.
TEST_F(IpaCheck, UnopenableIpas) {
  const std::vector<CheckRow> unreadable = {{"Readable", "Could not open the IPA", false}};
  EXPECT_EQ(texts(check_ipa(dir_.write("plain.ipa", "not a zip"), "com.example.notes")), texts(unreadable));
  EXPECT_EQ(check_ipa(zip("nopayload", {{"Other/Notes.app/Info.plist", "x"}}), "com.example.notes"), unreadable);
  EXPECT_EQ(check_ipa(zip("capitals", {{"Payload/App.APP/Info.plist", "x"}}), "com.example.notes"), unreadable);
  EXPECT_EQ(check_ipa(dir_ / "missing.ipa", "com.example.notes"), unreadable);
}

// The script's empty loop leaves the last argument in `last`, and cutting from /Payload/ onwards
// gives the work folder. Its '{}' is valid JSON with no values, so the check can run to its end.
TEST_F(IpaCheck, WorksInAPrivateFolderOfItsOwn) {
  // The fake plutil notes the folder it was shown and that folder's mode.
  make_executable(dir_.write("bin/plutil", "#!/bin/sh\nfor last; do :; done\nwork=${last%/Payload/*}\n"
                                           "echo \"$work $(stat -c %a \"$work\")\" > '" +
                                               (dir_ / "seen").string() + "'\necho '{}'\n"));
  check_ipa(good_ipa(), "com.example.notes");
  check_ipa(good_ipa(), "com.example.notes");
  // The script writes with a single >, so this holds only the line of the second check.
  const std::string seen = test::slurp(dir_ / "seen");
  const std::string prefix = (dir_ / "tmp").string() + fmt::format("/marquelind-ipa-check-{}-", getpid());
  EXPECT_TRUE(seen.starts_with(prefix)) << seen;
  EXPECT_TRUE(seen.ends_with(" 700\n")) << seen;
  // The five characters are the ending " 700" with its newline. Anything beyond prefix and ending
  // must be the suffix.
  EXPECT_GT(seen.size(), prefix.size() + 5);  // a random suffix follows the process id
}

// A missing profile does not shorten the list: the fourth row stays and fails.
TEST_F(IpaCheck, NoEmbeddedProfile) {
  const auto rows = check_ipa(zip("bare", {{"Payload/Notes.app/Info.plist", "x"}}), "com.example.notes");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(text(rows[3]), text(CheckRow{"Provisioning profile", "No embedded profile", false}));
}

}  // namespace
}  // namespace mq
