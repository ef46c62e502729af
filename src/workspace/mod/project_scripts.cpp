/*
 * Answers questions about a project folder by probing file names and searching file text;
 * script_has_marker builds on find_build_script, and nothing is written or kept between calls.
 */
#include "src/workspace/mod/project_scripts.h"

#include <string>
#include <system_error>

#include "src/core/files.h"
#include "src/core/text.h"

namespace mq {

namespace fs = std::filesystem;

std::optional<fs::path> find_build_script(const fs::path& folder, std::string_view name) {
  std::string_view stem = name;
  if (ends_with(stem, ".sh")) stem.remove_suffix(3);
  // The order decides when several exist: "build_android.sh" becomes the stem "build_android", and
  // build_android.cmd is returned before build_android.sh is tried.
  for (std::string_view ending : {".cmd", ".bat", ".ps1", ".sh"}) {
    fs::path candidate = folder / (std::string(stem) + std::string(ending));
    std::error_code ec;
    if (fs::exists(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

bool script_has_marker(const fs::path& folder, std::string_view name) {
  const auto script = find_build_script(folder, name);
  if (!script) return true;
  // A .cmd, .bat or .ps1 found first answers false even when a marked .sh lies beside it.
  if (script->extension() != ".sh") return false;
  const auto text = read_utf8_file(*script);
  if (!text) return false;
  return text->find("Marquelind") != std::string::npos ||
         text->find("Framequill") != std::string::npos;
}

bool is_dioxus_project(const fs::path& folder) {
  std::error_code ec;
  if (fs::exists(folder / "Dioxus.toml", ec)) return true;
  const auto cargo = read_utf8_file(folder / "Cargo.toml");
  return cargo && cargo->find("dioxus") != std::string::npos;
}

}  // namespace mq
