/*
 * Turns a built Android App Bundle into pass or fail rows for the page. The signature row comes
 * from running keytool on the bundle itself, while package, target API and version are read as
 * text from the generated build.gradle.kts, so those three describe the Gradle project on disk and
 * not the bundle's own manifest. verify_aab_task works out the upload key's fingerprint first and
 * then hands over to verify_bundle. A step that fails on the way becomes a failing row or an
 * absent fingerprint, not an error the caller has to handle.
 */
#include "src/workspace/verify/bundle_check.h"

#include <fmt/format.h>

#include "platform/process.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/accounts/android_signing.h"
#include "src/workspace/accounts/keystore_tools.h"
#include "src/workspace/mod/key_value_lines.h"

namespace mq {

namespace {

// The signer's SHA-256 fingerprint that keytool prints for a signed archive.
std::optional<std::string> bundle_fingerprint(const fs::path& aab) {
  // Without an upload key at hand the bundle can still be asked about its own certificate, so this
  // needs no keystore or password.
  auto run = platform::run_process(keytool_command({"-printcert", "-jarfile", aab.string()},
                                                   std::nullopt));
  if (!run.ok()) return std::nullopt;
  const std::string out = utf8_lossy(run->out);
  // The first matching line wins, so with several certificates printed the one listed first
  // counts. Lines are trimmed before the test because keytool indents them; "SHA256:" is seven
  // characters, so substr(7) leaves the colon-separated hex pairs.
  for (std::string_view line : split_lines(out)) {
    line = trim(line);
    if (starts_with(line, "SHA256:")) return std::string(trim(line.substr(7)));
  }
  return std::nullopt;
}

// Only letter case is ignored; the separators count. "AB:CD" equals "ab:cd" but not "ABCD", so
// both sides have to come in the same colon-separated form.
bool same_fingerprint(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

CheckRow signature_row(const std::optional<std::string>& fingerprint,
                       const std::optional<std::string>& upload) {
  if (!fingerprint) return {"Signed", "Not signed — Play rejects unsigned bundles", false};
  // The first eight bytes in keytool's colon-separated form.
  const std::string shown = first_code_points(*fingerprint, 23);
  // With no upload fingerprint the row still passes, since a signature is all that can be
  // established; the text asks for the password that would allow the comparison.
  if (!upload) {
    return {"Signed",
            fmt::format("SHA-256 {}… (save the keystore password to compare it with your upload key)",
                        shown),
            true};
  }
  if (same_fingerprint(*fingerprint, *upload)) {
    return {"Signed with your upload key", fmt::format("SHA-256 {}…", shown), true};
  }
  return {"Signed with your upload key",
          fmt::format("Signed by a different key (SHA-256 {}…) — Play will reject it", shown), false};
}

}  // namespace

// The signature row is made before the Gradle file is looked for, so it is present even when the
// list ends early.
std::vector<CheckRow> verify_bundle(const fs::path& aab, const fs::path& project,
                                    std::string_view project_slug,
                                    std::string_view expected_package,
                                    const std::optional<std::string>& upload_fingerprint) {
  std::vector<CheckRow> rows;
  rows.push_back(signature_row(bundle_fingerprint(aab), upload_fingerprint));

  // The slug is filled into the relative text first, so that a slug beginning with
  // "/" cannot turn the path into one outside the project.
  const fs::path gradle =
      project / fmt::format("target/dx/{}/release/android/app/app/build.gradle.kts", project_slug);
  const auto text = read_utf8_file(gradle);
  if (!text) {
    rows.push_back({"Build settings",
                    "Gradle project not found — rebuild to check package, version and target API",
                    false});
    return rows;
  }

  // A missing applicationId becomes empty text. The test below also asks for a non-empty expected
  // package, so two empty values do not count as a match.
  const std::string built = key_value_line(*text, "applicationId").value_or("");
  if (!expected_package.empty() && built == expected_package) {
    rows.push_back({"Package", built, true});
  } else if (built.empty() && expected_package.empty()) {
    // With both sides empty the mismatch text would name nothing, so the row fails with no detail.
    rows.push_back({"Package", "", false});
  } else {
    rows.push_back({"Package", fmt::format("Built as {}, but the app is {}", built, expected_package),
                    false});
  }

  // A targetSdk that is missing or not a number becomes 0 and fails as "API 0". With the minimum
  // at 36, a value of 35 fails and 36 passes.
  const std::uint32_t target =
      parse_u32(key_value_line(*text, "targetSdk").value_or("")).value_or(0);
  if (target >= kPlayMinimumTargetApi) {
    rows.push_back({"Target API", fmt::format("API {}", target), true});
  } else {
    rows.push_back({"Target API",
                    fmt::format("API {} — Google Play requires {} for updates", target,
                                kPlayMinimumTargetApi),
                    false});
  }

  const std::string name = key_value_line(*text, "versionName").value_or("");
  const std::string code = key_value_line(*text, "versionCode").value_or("");
  // Only the version code decides the result; a missing version name just leaves its place in the
  // text empty.
  rows.push_back({"Version", fmt::format("{} ({})", name, code), !code.empty()});
  return rows;
}

std::vector<CheckRow> verify_aab_task(fs::path project, std::string settings_keystore_path,
                                      ProjectState state, fs::path aab,
                                      platform::CredentialStore& store) {
  const AndroidSigning signing =
      android_signing(project, settings_keystore_path, default_key_alias(state), store);
  std::optional<std::string> upload;
  // Both the keystore path and its password are needed to read the key.
  if (signing.keystore_path && signing.keystore_password) {
    auto fingerprint =
        keystore_fingerprint(*signing.keystore_path, signing.key_alias, *signing.keystore_password);
    // A keystore that cannot be read leaves `upload` empty, so verify_bundle goes on and checks
    // only that the bundle is signed.
    if (fingerprint.ok()) upload = std::move(*fingerprint);
  }
  return verify_bundle(aab, project, state.project_slug, state.android_bundle_id, upload);
}

}  // namespace mq
