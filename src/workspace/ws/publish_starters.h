// The rules the publishing starters of the workspace handle apply to the project
// before a job starts: which uploaded build App Review submits, and the release
// notes a Play release carries.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/project/project_state.h"

namespace mq {

// Google Play keeps at most this many characters of a release note.
inline constexpr std::size_t kPlayReleaseNoteLimit = 500;

struct BuildToSubmit {
  std::string version;
  std::uint32_t build = 0;
  friend bool operator==(const BuildToSubmit&, const BuildToSubmit&) = default;
};

// The version and build of the newest "Uploaded build" record of iOS (the
// history holds the newest first); nothing when there is none.
std::optional<BuildToSubmit> newest_uploaded_build(const std::vector<ReleaseRecord>& releases);

// One language's release note: its Play code and the first 500 characters of its
// trimmed What's new; nothing without an entry or with an empty What's new.
std::optional<std::pair<std::string, std::string>> play_release_note(
    std::string_view language, const std::map<std::string, StoreText>& store_texts);

// The notes of the languages in order, those without a note left out.
std::vector<std::pair<std::string, std::string>> play_release_notes(
    const std::vector<std::string>& languages, const std::map<std::string, StoreText>& store_texts);

}  // namespace mq
