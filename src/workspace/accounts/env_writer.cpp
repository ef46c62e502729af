#include "src/workspace/accounts/env_writer.h"

#include <cstdint>

#include <unicode/utf8.h>

#include <fmt/format.h>

#include "src/core/environment.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/mod/project_reads.h"

namespace mq {

namespace {

bool has_unicode_space(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0 && is_unicode_space(static_cast<char32_t>(c))) return true;
  }
  return false;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) {
    out += line;
    out += '\n';
  }
  return out;
}

// The text with "\r\n" line ends made "\n" and a line end after the last line.
std::string normalise_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view line : split_lines(text)) lines.emplace_back(line);
  return join_lines(lines);
}

// The file's text; a missing file is the empty text; one that exists but cannot be
// read as UTF-8 text is an error, so that it is never replaced by a text that
// lacks its content.
Result<std::string> read_existing_text(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec))) return std::string();
  const auto bytes = read_file_bytes(path);
  if (!bytes) return make_error(fmt::format("{}: the file cannot be read", path_text(path)));
  if (!is_valid_utf8(*bytes)) {
    return make_error(fmt::format("{}: the file is not UTF-8 text", path_text(path)));
  }
  return *bytes;
}

bool gitignore_covers_env(std::string_view text) {
  for (std::string_view line : split_lines(text)) {
    line = trim(line);
    if (line == ".env" || line == "/.env" || line == "*.env" || line == "**/.env" ||
        line == ".env*") {
      return true;
    }
  }
  return false;
}

}  // namespace

bool line_defines_key(std::string_view line, std::string_view key) {
  line = trim_start(line);
  if (starts_with(line, "export ")) line.remove_prefix(7);
  if (starts_with(line, "#")) return false;
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  return trim(line.substr(0, eq)) == key;
}

Result<std::string> env_quote(std::string_view key, std::string_view value) {
  if (value.find_first_of("\r\n") != std::string_view::npos) {
    return make_error(
        fmt::format("The value for {} holds a line break, which a .env file cannot keep.", key));
  }
  // The reader takes a file that is not UTF-8 text as empty: one such value would
  // hide every other setting of the file.
  if (!is_valid_utf8(value)) {
    return make_error(
        fmt::format("The value for {} is not UTF-8 text, which a .env file cannot keep.", key));
  }
  if (starts_with(value, "'") || ends_with(value, "'")) {
    return make_error(fmt::format(
        "The value for {} begins or ends with a single quote, which a .env file cannot keep.", key));
  }
  // The reader removes surrounding double quotes and then single quotes, with no
  // escapes, so a value with a double quote at either end goes in single quotes.
  if (starts_with(value, "\"") || ends_with(value, "\"")) return fmt::format("'{}'", value);
  if (has_unicode_space(value) || value.find_first_of("\"#") != std::string_view::npos) {
    return fmt::format("\"{}\"", value);
  }
  return std::string(value);
}

Result<std::string> upsert_env_text(std::string_view text, std::string_view key,
                                    std::string_view value) {
  MQ_ASSIGN_OR_RETURN(auto quoted, env_quote(key, value));
  const std::string new_line = fmt::format("{}={}", key, quoted);
  std::vector<std::string> lines;
  bool replaced = false;
  for (std::string_view line : split_lines(text)) {
    if (line_defines_key(line, key)) {
      // The reader takes the last definition, so a later one would hide the new
      // value: the first becomes the new line and the later ones go.
      if (!replaced) lines.push_back(new_line);
      replaced = true;
    } else {
      lines.emplace_back(line);
    }
  }
  if (!replaced) lines.push_back(new_line);
  return join_lines(lines);
}

Status write_env_file(const fs::path& path, std::string_view text) {
  auto written = write_file_atomic(path, text);
  // Whatever became of the write, a later read in this unit of work reads the file.
  forget_project_reads();
  if (!written.ok()) return make_error(fmt::format("{}: {}", path_text(path), written.error()));
  return {};
}

Status upsert_project_env(const fs::path& folder, const std::vector<EnvEntry>& entries) {
  for (const auto& entry : entries) {
    MQ_TRY(env_quote(entry.key, entry.value));
  }
  const fs::path root_path = folder / ".env";
  const fs::path fastlane_path = folder / "fastlane" / ".env";
  const fs::path gitignore_path = folder / ".gitignore";

  MQ_ASSIGN_OR_RETURN(auto root, read_existing_text(root_path));
  // A fastlane file that cannot be read is neither consulted nor written.
  std::optional<std::string> fastlane = read_utf8_file(fastlane_path);
  MQ_ASSIGN_OR_RETURN(auto gitignore, read_existing_text(gitignore_path));

  // Every file this call may write is checked before the first is written, so a
  // link out of the project leaves all of them as they were.
  const bool gitignore_needs_entry = !gitignore_covers_env(gitignore);
  for (const fs::path* path : {&root_path, fastlane ? &fastlane_path : nullptr,
                               gitignore_needs_entry ? &gitignore_path : nullptr}) {
    if (path == nullptr) continue;
    MQ_TRY(check_inside_project(folder, *path));
  }

  std::string root_text = normalise_lines(root);
  for (const auto& entry : entries) {
    std::string& target = [&]() -> std::string& {
      if (fastlane) {
        for (std::string_view line : split_lines(*fastlane)) {
          if (line_defines_key(line, entry.key)) return *fastlane;
        }
      }
      return root_text;
    }();
    MQ_ASSIGN_OR_RETURN(auto updated, upsert_env_text(target, entry.key, entry.value));
    target = std::move(updated);
  }

  if (auto s = write_env_file(root_path, root_text); !s.ok()) return s;
  if (fastlane) {
    if (auto s = write_env_file(fastlane_path, normalise_lines(*fastlane)); !s.ok()) return s;
  }

  if (gitignore_needs_entry) {
    std::string text = gitignore;
    if (!text.empty() && !ends_with(text, "\n")) text += '\n';
    text += ".env\n";
    // A new ".gitignore" is a new entry of the folder's listing.
    Status written = write_file_atomic(gitignore_path, text);
    forget_project_reads();
    if (!written.ok()) return written;
  }
  return {};
}

std::optional<std::string> env_value(const EnvMap& map, std::string_view key) {
  if (const auto it = map.find(std::string(key)); it != map.end()) {
    if (it->second.empty()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> value = env_text(std::string(key).c_str());
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace mq
