#include "src/workspace/mod/git_state.h"

#include <string_view>

#include "platform/process.h"
#include "src/core/text.h"

namespace mq {

namespace {

// The fetch URL of "origin" when it is listed, else the first remote's name.
std::optional<std::string> remote_of_listing(std::string_view listing) {
  const std::vector<std::string_view> lines = split_lines(listing);
  for (std::string_view line : lines) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos || line.substr(0, tab) != "origin") continue;
    std::string_view url = line.substr(tab + 1);
    constexpr std::string_view kFetch = " (fetch)";
    if (!ends_with(url, kFetch)) continue;
    url.remove_suffix(kFetch.size());
    if (url.empty()) return std::nullopt;
    return std::string(url);
  }
  if (lines.empty()) return std::nullopt;
  const std::string_view name = lines.front().substr(0, lines.front().find('\t'));
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

}  // namespace

std::vector<std::string> git_command_in(const std::filesystem::path& folder) {
  // Given on the command line, the setting outranks every config file, and one in
  // the planted folder is never read.
  return {"git", "-c", "safe.bareRepository=explicit", "-C", folder.string()};
}

std::optional<std::string> run_git(const std::filesystem::path& folder,
                                   const std::vector<std::string>& args) {
  platform::ProcessSpec spec;
  spec.argv = git_command_in(folder);
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  auto run = platform::run_process(spec);
  if (!run.ok() || !run->status.success()) return std::nullopt;
  return std::string(trim(utf8_lossy(run->out)));
}

GitState probe_git_state(const std::filesystem::path& folder) {
  GitState state;
  if (run_git(folder, {"rev-parse", "--is-inside-work-tree"}) != "true") return state;

  // One "remote -v" run serves both readings ("name<TAB>url (fetch|push)" per line),
  // which keeps the probe at five git runs.
  if (auto listing = run_git(folder, {"remote", "-v"})) state.remote = remote_of_listing(*listing);

  if (auto count = run_git(folder, {"rev-list", "--count", "@{u}..HEAD"})) {
    state.unpushed = parse_u32(*count);
  }

  if (auto status = run_git(folder, {"status", "--porcelain"})) {
    state.changed_files = static_cast<std::uint32_t>(split_lines(*status).size());
  }

  if (auto date = run_git(folder, {"log", "-1", "--format=%cs"})) state.last_commit = *date;

  state.is_repo = true;
  return state;
}

}  // namespace mq
