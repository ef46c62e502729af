/*
 * Unpacks an IPA and reads the app inside to produce the rows shown before an upload. check_ipa
 * works in stages: unzip into a temporary folder, find the .app under Payload, then read
 * Info.plist, the code signature and the embedded profile. A failure before the app is found ends
 * the check with the single "Readable" row. After that point each part is judged by itself, so one
 * that cannot be read fails its own row and the others still appear.
 */
#include "src/workspace/verify/ipa_check.h"

#include <unistd.h>

#include <fmt/format.h>

#include <optional>

#include "platform/process.h"
#include "platform/temp_folder.h"
#include "src/core/json.h"
#include "src/core/text.h"
#include "src/workspace/checks/provisioning.h"

namespace mq {

namespace {

namespace fs = std::filesystem;

// Takes the first entry ending in ".app" in directory order, which is unsorted. The error_code
// forms keep a missing Payload folder from throwing; it gives nothing, which check_ipa reports as
// unreadable.
std::optional<fs::path> first_app_folder(const fs::path& payload) {
  std::error_code ec;
  fs::directory_iterator it(payload, ec);
  if (ec) return std::nullopt;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    if (it->path().extension() == ".app") return it->path();
  }
  return std::nullopt;
}

// Gives empty text for a missing key, a value that is not a string, or a document that is no
// object, so an empty document from read_info_plist needs no special case.
std::string string_field(const Json& doc, const char* key) {
  if (!doc.is_object()) return {};
  const auto it = doc.find(key);
  return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Tells an absent key from one holding an empty string, which string_field returns alike.
bool has_string(const Json& doc, const char* key) {
  if (!doc.is_object()) return false;
  const auto it = doc.find(key);
  return it != doc.end() && it->is_string();
}

// Info.plist as JSON through `plutil`; an empty document when it cannot be had.
Json read_info_plist(const fs::path& app) {
  // "-o -" makes plutil write the converted copy to standard output, leaving the unpacked
  // Info.plist as it is.
  const auto ran = platform::run_process(
      {.argv = {"plutil", "-convert", "json", "-o", "-", (app / "Info.plist").string()}, .discard_stderr = true});
  if (!ran) return Json();
  auto doc = parse_json_with_duplicates(utf8_lossy(ran->out));
  return doc ? std::move(doc->value) : Json();
}

// The leaf certificate's name from `codesign -dvv`, empty when it names none.
std::string signer_of(const fs::path& app) {
  // codesign prints its description on standard error, so that is the stream read below.
  const auto ran = platform::run_process({.argv = {"codesign", "-dvv", app.string()}});
  if (!ran) return {};
  const std::string description = utf8_lossy(ran->err);
  for (std::string_view line : split_lines(description)) {
    // codesign lists the chain from the leaf up to the root, so the first "Authority=" line is the
    // signer. The prefix is ten characters long.
    if (starts_with(line, "Authority=")) return std::string(line.substr(10));
  }
  return {};
}

CheckRow profile_row(const fs::path& app, std::string_view bundle_id) {
  const auto profile = read_provisioning_profile(app / "embedded.mobileprovision");
  if (!profile) return {"Provisioning profile", "No embedded profile", false};
  // An App Store profile, an app id that covers this bundle id and an expiry date not yet passed
  // are all required; the detail text is the same whichever one is missing.
  const bool ok = profile->kind == ProfileKind::AppStore && profile_matches_bundle(profile->app_id, bundle_id) &&
                  !date_has_passed(profile->expires);
  return {"Provisioning profile",
          fmt::format("{} \u00b7 {} \u00b7 expires {}", profile->name, profile_kind_name(profile->kind),
                      profile->expires),
          ok};
}

}  // namespace

std::vector<CheckRow> check_ipa(const fs::path& ipa, std::string_view ios_bundle_id) {
  const std::vector<CheckRow> unreadable = {{"Readable", "Could not open the IPA", false}};
  // A folder of this check's own, so that two checks never share one.
  const auto work = platform::PrivateTempFolder::make(fmt::format("marquelind-ipa-check-{}-", static_cast<long>(getpid())));
  // `work` has to live until the last row is made, because `app` is a path inside its folder.
  if (!work) return unreadable;

  // "-o" overwrites without asking, so unzip cannot stop to wait for an answer.
  const auto unzip = platform::run_process(
      {.argv = {"unzip", "-q", "-o", ipa.string(), "-d", work->path().string()}, .capture_output = false});
  if (!unzip || !unzip->status.success()) return unreadable;
  const auto app = first_app_folder(work->path() / "Payload");
  if (!app) return unreadable;

  const Json info = read_info_plist(*app);
  std::vector<CheckRow> rows;
  const std::string built_id = string_field(info, "CFBundleIdentifier");
  // The comparison is exact, including letter case. An Info.plist that could not be read gives an
  // empty id and falls to the mismatch row.
  if (built_id == ios_bundle_id) {
    rows.push_back({"Bundle ID", built_id, true});
  } else {
    rows.push_back({"Bundle ID", fmt::format("Built as {}, but the app is {}", built_id, ios_bundle_id), false});
  }

  const bool has_short = has_string(info, "CFBundleShortVersionString");
  const bool has_build = has_string(info, "CFBundleVersion");
  // A key that is absent shows as "?", for example "1.2.0 (?)", and fails the row; a key present
  // with empty text does not.
  rows.push_back({"Version",
                  fmt::format("{} ({})", has_short ? string_field(info, "CFBundleShortVersionString") : "?",
                              has_build ? string_field(info, "CFBundleVersion") : "?"),
                  has_short && has_build});

  const std::string signer = signer_of(*app);
  if (signer.empty()) {
    rows.push_back({"Signed for distribution", "Not signed", false});
  } else {
    // Only the start of the certificate name is compared, as the team's name follows it. "Apple
    // Distribution: Example" passes, while "Apple Development: Example" is shown but fails.
    const bool distribution = starts_with(signer, "Apple Distribution") || starts_with(signer, "iPhone Distribution");
    rows.push_back({"Signed for distribution", signer, distribution});
  }

  rows.push_back(profile_row(*app, ios_bundle_id));
  return rows;
}

std::vector<CheckRow> check_ipa_task(BuiltFile ipa, std::string ios_bundle_id) {
  return check_ipa(ipa.path, ios_bundle_id);
}

}  // namespace mq
