/*
 * Pulls a few values out of a provisioning profile by searching its raw bytes for property-list
 * tags, then judges them against a bundle id, today's date and a signing identity. The helpers
 * find a key's tag and read what follows it, and the reader assembles their results into one plain
 * struct. The check rows are computed from that struct alone, so the file is read once and the
 * same profile can be checked against several bundle ids.
 */
#include "src/workspace/checks/provisioning.h"

#include <fmt/format.h>

#include "src/core/civil_time.h"
#include "src/core/files.h"
#include "src/core/text.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

// Including both tags makes the match exact: a search for Name does not stop at AppIDName.
std::string key_tag(std::string_view key) { return fmt::format("<key>{}</key>", key); }

// The text or date value after `key`: the first <string> or <date> element that
// follows the key tag, wherever it stands (so an array gives its first string).
std::optional<std::string> plist_string(std::string_view text, std::string_view key) {
  const auto at = text.find(key_tag(key));
  if (at == std::string_view::npos) return std::nullopt;
  const auto string_at = text.find("<string>", at);
  const auto date_at = text.find("<date>", at);
  std::size_t open = std::string_view::npos;
  std::string_view open_tag, close_tag;
  // Whichever element starts first after the key belongs to it; the other one, if present, is part
  // of a later entry.
  if (string_at != std::string_view::npos &&
      (date_at == std::string_view::npos || string_at < date_at)) {
    open = string_at;
    open_tag = "<string>";
    close_tag = "</string>";
  } else if (date_at != std::string_view::npos) {
    open = date_at;
    open_tag = "<date>";
    close_tag = "</date>";
  } else {
    return std::nullopt;
  }
  const auto begin = open + open_tag.size();
  const auto end = text.find(close_tag, begin);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(trim(text.substr(begin, end - begin)));
}

// True when the key's value is written exactly "<true/>".
bool plist_flag(std::string_view text, std::string_view key) {
  const auto at = text.find(key_tag(key));
  if (at == std::string_view::npos) return false;
  // Finds the closing tag of the key just matched, which is part of the search text and so is
  // present; 6 is the length of "</key>".
  const auto end = text.find("</key>", at);
  return starts_with(trim_start(text.substr(end + 6)), "<true/>");
}

// The first `count` characters of valid UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) {
    // Steps over one lead byte, and the next line over its continuation bytes (bit pattern
    // 10xxxxxx), so the cut never falls inside a character.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(text.substr(0, i));
}

// The team of a signing identity: the text in its last parentheses.
std::optional<std::string_view> identity_team(std::string_view identity) {
  // The last pair is taken because a name may hold parentheses too: "Name (Sub) (TEAM1)" gives
  // TEAM1. A closing parenthesis before the opening one gives nothing.
  const auto open = identity.rfind('(');
  const auto close = identity.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || open >= close) {
    return std::nullopt;
  }
  return identity.substr(open + 1, close - open - 1);
}

}  // namespace

std::string_view profile_kind_name(ProfileKind kind) {
  switch (kind) {
    case ProfileKind::AppStore:
      return "App Store";
    case ProfileKind::AdHoc:
      return "Ad Hoc";
    case ProfileKind::Development:
      return "Development";
    case ProfileKind::Enterprise:
      return "Enterprise";
  }
  return "App Store";
}

std::optional<ProvisioningProfile> read_provisioning_profile(const fs::path& path) {
  const auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  // The property list sits inside a binary envelope, so the bytes as a whole are not valid UTF-8.
  // Lossy decoding keeps the ASCII tags searchable and gives first_chars the valid text it needs.
  const std::string text = utf8_lossy(*bytes);

  ProvisioningProfile p;
  p.path = path;
  p.team_id = plist_string(text, "TeamIdentifier").value_or("");
  p.app_id = plist_string(text, "application-identifier").value_or("");
  // With team AB12, "AB12.com.example.app" becomes "com.example.app". An id with another prefix is
  // kept whole.
  const std::string team_prefix = p.team_id + ".";
  if (starts_with(p.app_id, team_prefix)) p.app_id.erase(0, team_prefix.size());

  // The order matters: development profiles list devices as well, so testing for
  // ProvisionedDevices first would report them as Ad Hoc. When none of the three tests holds, the
  // struct's default, App Store, stands.
  if (plist_flag(text, "get-task-allow")) {
    p.kind = ProfileKind::Development;
  } else if (plist_flag(text, "ProvisionsAllDevices")) {
    p.kind = ProfileKind::Enterprise;
  } else if (text.find(key_tag("ProvisionedDevices")) != std::string::npos) {
    p.kind = ProfileKind::AdHoc;
  }

  if (auto name = plist_string(text, "Name")) {
    p.name = std::move(*name);
  } else if (path.has_filename()) {
    p.name = path_text(path.stem());
  }
  // Keeps only the day: "2030-01-31T12:00:00Z" becomes "2030-01-31".
  p.expires = first_chars(plist_string(text, "ExpirationDate").value_or(""), 10);
  return p;
}

bool profile_matches_bundle(std::string_view app_id, std::string_view bundle_id) {
  // Only the star is dropped, so "com.example.*" covers com.example.app but not com.example
  // itself. A lone "*" leaves an empty prefix, which covers every bundle id.
  if (!app_id.empty() && app_id.back() == '*') {
    return starts_with(bundle_id, app_id.substr(0, app_id.size() - 1));
  }
  return app_id == bundle_id;
}

bool date_has_passed(std::string_view date) {
  if (date.empty()) return false;
  const std::string today = now_utc_text().substr(0, 10);
  // Comparing as text gives date order because year, month and day have fixed widths, largest unit
  // first. A profile that expires today has not passed yet.
  return date < std::string_view(today);
}

std::vector<CheckRow> profile_checks(const ProvisioningProfile& profile, std::string_view bundle_id,
                                     std::string_view identity) {
  std::vector<CheckRow> rows;
  // "not set" is only wording for the row; the comparison still gets the empty bundle id.
  rows.push_back({"Matches bundle ID",
                  fmt::format("Profile is for {} \u00B7 app is {}", profile.app_id,
                              bundle_id.empty() ? std::string_view("not set") : bundle_id),
                  profile_matches_bundle(profile.app_id, bundle_id)});
  // Without an expiry date the row says so and still passes, because an empty date never counts as
  // passed.
  rows.push_back({"Not expired",
                  profile.expires.empty() ? std::string("No expiry date found")
                                          : fmt::format("Expires {}", profile.expires),
                  !date_has_passed(profile.expires)});
  rows.push_back({"App Store distribution",
                  fmt::format("{} profile", profile_kind_name(profile.kind)),
                  profile.kind == ProfileKind::AppStore});
  // An identity without a team in parentheses adds no row, so the result has three or four rows.
  if (const auto team = identity_team(identity)) {
    rows.push_back({"Same team as signing identity",
                    fmt::format("Profile team {} \u00B7 identity team {}", profile.team_id, *team),
                    profile.team_id == *team});
  }
  return rows;
}

}  // namespace mq
