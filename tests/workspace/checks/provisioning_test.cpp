/*
 * Tests how a provisioning profile is read from disk, matched to a bundle ID and turned into pass
 * or fail rows. The helpers build a small plist, surround it with binary bytes and write it to a
 * temporary folder, so the reader has to find the XML inside a real file. The later tests skip the
 * disk: they call the matching and date functions directly, or fill a ProvisioningProfile by hand.
 * They pin the clock wherever expiry matters, because that answer depends on the current day.
 */
#include "src/workspace/checks/provisioning.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "src/core/civil_time.h"
#include "support/temp_dir.h"

namespace mq {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A signed envelope stand-in: DER-like bytes (not valid UTF-8) around the plist.
std::string wrap_in_envelope(std::string_view plist_body) {
  // Both lengths are spelled out because these byte strings end in a NUL, where construction from
  // a plain literal would stop. The 18 is the 17 bytes written here plus the literal's own
  // terminator; the 5 below counts the written \x00.
  return std::string("0\x82\x0F\xA2\x06\x09*\x86H\x86\xF7\r\x01\x07\x02\xA0\x82", 18) +
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" +
         std::string(plist_body) + "</dict>\n</plist>\n" + std::string("\xA0\x82\x0B\xFF\x00", 5);
}

// `extra` lands inside the Entitlements dict, where get-task-allow is looked for. Keys such as
// ProvisionedDevices are siblings of that dict, so tests append them to the returned text instead.
std::string entitlements(std::string_view app_id, std::string_view extra = "") {
  return fmt::format(
      "\t<key>Entitlements</key>\n\t<dict>\n"
      "\t\t<key>application-identifier</key>\n\t\t<string>{}</string>\n{}"
      "\t</dict>\n",
      app_id, extra);
}

constexpr std::string_view kTeam =
    "\t<key>TeamIdentifier</key>\n\t<array>\n\t\t<string>ABCDE12345</string>\n\t</array>\n";
// Carries a time of day on purpose: the reader is expected to keep just the day, "2031-05-06".
constexpr std::string_view kExpiry =
    "\t<key>ExpirationDate</key>\n\t<date>2031-05-06T10:00:00Z</date>\n";
constexpr std::string_view kDevices =
    "\t<key>ProvisionedDevices</key>\n\t<array>\n\t\t<string>00008030-1</string>\n\t</array>\n";

TEST(Provisioning, ReadsEachKindOfProfile) {
  TempDir dir;
  struct Case {
    std::string_view name;
    std::string body;
    ProfileKind kind;
  };
  const std::string task_allow = "\t\t<key>get-task-allow</key>\n\t\t<true/>\n";
  const std::string all_devices = "\t<key>ProvisionsAllDevices</key>\n\t<true/>\n";
  // The kind follows from which keys are present. With none of them it is AppStore, a device list
  // makes it AdHoc, and ProvisionsAllDevices makes it Enterprise. The "dev" case has both a device
  // list and get-task-allow, so it also fixes the precedence: Development wins over AdHoc.
  const Case cases[] = {
      {"store", entitlements("ABCDE12345.com.example.app"), ProfileKind::AppStore},
      {"adhoc", entitlements("ABCDE12345.com.example.app") + std::string(kDevices),
       ProfileKind::AdHoc},
      {"dev", entitlements("ABCDE12345.com.example.app", task_allow) + std::string(kDevices),
       ProfileKind::Development},
      {"enterprise", entitlements("ABCDE12345.com.example.app") + all_devices,
       ProfileKind::Enterprise},
      // A true written with a blank before the slash is not true.
      {"spaced",
       entitlements("ABCDE12345.com.example.app", "\t\t<key>get-task-allow</key>\n<true />\n"),
       ProfileKind::AppStore},
  };
  for (const Case& c : cases) {
    // The blanks around the name are deliberate: "  store profile " must come back as "store
    // profile".
    const std::string body =
        fmt::format("\t<key>Name</key>\n\t<string>  {} profile </string>\n", c.name) +
        std::string(kTeam) + std::string(kExpiry) + c.body;
    const auto path = dir.write(fmt::format("{}.mobileprovision", c.name), wrap_in_envelope(body));
    const auto p = read_provisioning_profile(path);
    ASSERT_TRUE(p) << c.name;
    // The team ID also shortens the identifier: "ABCDE12345.com.example.app" loses its
    // "ABCDE12345." prefix and becomes "com.example.app".
    EXPECT_EQ(*p, (ProvisioningProfile{path, fmt::format("{} profile", c.name), "com.example.app",
                                       "ABCDE12345", "2031-05-06", c.kind}))
        << c.name;
  }
}

TEST(Provisioning, MissingEntriesGiveEmptyFields) {
  TempDir dir;
  // No Name: named after the file. An identifier without the team prefix stays whole.
  const auto path = dir.write("AB12.mobileprovision",
                              wrap_in_envelope(std::string(kTeam) + entitlements("XYZ.com.x.*")));
  const auto p = read_provisioning_profile(path);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, "AB12");
  EXPECT_EQ(p->app_id, "XYZ.com.x.*");
  EXPECT_EQ(p->expires, "");
  EXPECT_EQ(p->kind, ProfileKind::AppStore);

  // Without a team the lone "." prefix is removed.
  const auto bare = read_provisioning_profile(
      dir.write("bare.mobileprovision", wrap_in_envelope(entitlements(".com.x"))));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->app_id, "com.x");
  EXPECT_EQ(bare->team_id, "");

  // A readable file without any plist is still a profile: it is named after the file, its text
  // fields are empty and its kind falls back to AppStore. Just a path that can't be read as a
  // file, such as a missing one or a folder, gives nullopt.
  const auto noise = read_provisioning_profile(dir.write("noise", "\xFF\xFE binary only"));
  ASSERT_TRUE(noise);
  EXPECT_EQ(*noise,
            (ProvisioningProfile{dir / "noise", "noise", "", "", "", ProfileKind::AppStore}));

  EXPECT_EQ(read_provisioning_profile(dir / "missing.mobileprovision"), std::nullopt);
  EXPECT_EQ(read_provisioning_profile(dir.path()), std::nullopt);
}

TEST(Provisioning, BundleMatchTable) {
  struct Case {
    std::string_view app_id, bundle;
    bool want;
  };
  // The dot before the star is part of the prefix, so "com.example.*" needs a bundle starting with
  // "com.example." and rejects "com.example" itself. A lone "*" has an empty prefix and takes even
  // an empty bundle. Without a star the two must be equal, case included.
  for (const Case& c :
       {Case{"com.example.*", "com.example.app", true}, Case{"com.example.*", "com.example", false},
        Case{"com.example.*", "org.example.app", false}, Case{"*", "", true},
        Case{"*", "anything", true}, Case{"com.example.app", "com.example.app", true},
        Case{"com.example.app", "com.Example.app", false}, Case{"", "", true},
        Case{"", "com.x", false}}) {
    EXPECT_EQ(profile_matches_bundle(c.app_id, c.bundle), c.want) << c.app_id << " " << c.bundle;
  }
}

TEST(Provisioning, ExpiryDayBoundary) {
  // One minute before midnight on the expiry day. The profile still counts as valid, even for the
  // text with 10:00 in it, because whole days are compared.
  ScopedClock clock(unix_from_civil({{2031, 5, 6}, 23, 59, 0}));
  EXPECT_FALSE(date_has_passed("2031-05-06"));
  EXPECT_FALSE(date_has_passed("2031-05-06T10:00:00Z"));
  EXPECT_FALSE(date_has_passed(""));
  EXPECT_TRUE(date_has_passed("2031-05-05"));
  EXPECT_FALSE(date_has_passed("2032-01-01"));

  ProvisioningProfile p{"x",          "n",          "com.example.app",
                        "ABCDE12345", "2031-05-06", ProfileKind::AppStore};
  EXPECT_TRUE(profile_checks(p, "com.example.app", "")[1].ok);
  // One minute later the day has changed and the same profile fails. Row 1 is the expiry row;
  // CheckRows below pins that order.
  ScopedClock next_day(unix_from_civil({{2031, 5, 7}, 0, 0, 0}));
  EXPECT_EQ(profile_checks(p, "com.example.app", "")[1],
            (CheckRow{"Not expired", "Expires 2031-05-06", false}));
}

TEST(Provisioning, CheckRows) {
  ScopedClock clock(unix_from_civil({{2030, 1, 1}, 0, 0, 0}));
  const ProvisioningProfile p{"x", "n", "com.example.*", "ABCDE12345", "", ProfileKind::AdHoc};
  // An unset bundle ID fails its row, while an unknown expiry date passes.
  EXPECT_EQ(profile_checks(p, "", "Apple Distribution: Example Studio (ABCDE12345)"),
            (std::vector<CheckRow>{
                {"Matches bundle ID", "Profile is for com.example.* \u00B7 app is not set", false},
                {"Not expired", "No expiry date found", true},
                {"App Store distribution", "Ad Hoc profile", false},
                {"Same team as signing identity",
                 "Profile team ABCDE12345 \u00B7 identity team ABCDE12345", true},
            }));
  // The identity's team is taken from the last parentheses, so "(North)" is part of the name and
  // "XYZ" is the team.
  const auto rows = profile_checks(p, "com.example.app", "Apple Development: Studio (North) (XYZ)");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(rows[0].ok);
  EXPECT_EQ(rows[3], (CheckRow{"Same team as signing identity",
                               "Profile team ABCDE12345 \u00B7 identity team XYZ", false}));
  // When no team can be read from the identity, the team row is left out instead of failing, so
  // callers can't count on four rows.
  EXPECT_EQ(profile_checks(p, "com.example.app", "Apple Distribution: Studio").size(), 3u);
  EXPECT_EQ(profile_checks(p, "com.example.app", "").size(), 3u);
  EXPECT_EQ(profile_checks(p, "com.example.app", "odd ) order (").size(), 3u);
}

}  // namespace
}  // namespace mq
