#include "src/workspace/accounts/secrets.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/accounts/run_tool.h"
#include "src/workspace/mod/git_state.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeading = "# Secrets — never commit (added by Marquelind)";

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return out;
}

// The lower-cased text after the file name's last "."; a name whose only "." is
// its first character has none.
std::string extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return ascii_lower(name.substr(dot + 1));
}

// The file's lines as the .gitignore reader sees them: split at line feeds, a
// carriage return before the line feed dropped.
std::vector<std::string_view> ignore_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool already_named(const std::vector<std::string_view>& lines, std::string_view tracked) {
  const std::string entry = gitignore_entry(tracked);
  return std::any_of(lines.begin(), lines.end(), [&](std::string_view line) {
    const std::string_view t = trim(line);
    return t == tracked || t == entry || line == entry;
  });
}

}  // namespace

bool is_secret_file(const fs::path& folder, std::string_view tracked) {
  const auto slash = tracked.rfind('/');
  const std::string_view name =
      slash == std::string_view::npos ? tracked : tracked.substr(slash + 1);
  if (name == ".env") return true;
  if (starts_with(name, ".env.") && name != ".env.example") return true;
  const std::string ext = extension_of(name);
  if (ext == "p8" || ext == "p12" || ext == "jks" || ext == "key" || ext == "keystore") {
    return true;
  }
  if (ext == "json") {
    const auto text = read_utf8_file(folder / fs::path(std::string(tracked)));
    return text && text->find("\"private_key\"") != std::string::npos;
  }
  return false;
}

std::vector<std::string> tracked_secret_files(const fs::path& folder) {
  platform::ProcessSpec list{git_command_in(folder)};
  list.argv.insert(list.argv.end(), {"ls-files", "-z"});
  auto listed = run_tool(list);
  if (!listed.ok()) return {};
  std::vector<std::string> secrets;
  std::string_view rest = *listed;
  while (!rest.empty()) {
    const auto nul = rest.find('\0');
    const std::string_view piece = rest.substr(0, nul);
    if (!piece.empty() && is_secret_file(folder, piece)) secrets.emplace_back(piece);
    if (nul == std::string_view::npos) break;
    rest.remove_prefix(nul + 1);
  }
  return secrets;
}

std::string gitignore_entry(std::string_view tracked) {
  // A leading "/" anchors the pattern to the project folder, so "a/.env" never
  // also ignores "b/a/.env", and "#" or "!" at the start lose their meaning.
  std::string entry = "/";
  std::size_t keep_spaces = tracked.size();
  while (keep_spaces > 0 && tracked[keep_spaces - 1] == ' ') --keep_spaces;
  for (std::size_t i = 0; i < tracked.size(); ++i) {
    const char c = tracked[i];
    // Wildcards and the escape character stand for themselves; trailing spaces
    // would be dropped by git unless escaped.
    if (c == '\\' || c == '*' || c == '?' || c == '[' || (c == ' ' && i >= keep_spaces)) {
      entry += '\\';
    }
    entry += c;
  }
  return entry;
}

Status untrack_secrets_and_ignore(const fs::path& folder,
                                  const std::vector<std::string>& tracked) {
  const fs::path ignore_path = folder / ".gitignore";
  std::string existing;
  std::error_code ec;
  if (fs::exists(ignore_path, ec)) {
    // An existing file that cannot be read as text is never replaced by the block.
    auto text = read_utf8_file(ignore_path);
    if (!text) return make_error(fmt::format("Cannot read {} as text", path_text(ignore_path)));
    existing = std::move(*text);
  }

  const auto lines = ignore_lines(existing);
  std::vector<std::string> to_add;
  for (const auto& path : tracked) {
    if (path.find_first_of("\r\n") != std::string::npos) {
      return make_error(
          fmt::format("{} cannot be named in .gitignore: it holds a line break", utf8_lossy(path)));
    }
    if (!already_named(lines, path) &&
        std::find(to_add.begin(), to_add.end(), path) == to_add.end()) {
      to_add.push_back(path);
    }
  }

  if (!to_add.empty()) {
    std::string text = existing;
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += '\n';
    text += kHeading;
    text += '\n';
    for (const auto& path : to_add) {
      text += gitignore_entry(path);
      text += '\n';
    }
    if (auto written = write_file_in_project(folder, ignore_path, text); !written.ok()) {
      return written;
    }
  }

  platform::ProcessSpec rm{git_command_in(folder)};
  rm.argv.insert(rm.argv.end(), {"rm", "--cached", "-q", "--"});
  rm.argv.insert(rm.argv.end(), tracked.begin(), tracked.end());
  // The paths are file names, never patterns: "*.p8" must not untrack every key.
  rm.env.emplace("GIT_LITERAL_PATHSPECS", std::string("1"));
  MQ_TRY(run_tool(rm));
  return {};
}

}  // namespace mq
