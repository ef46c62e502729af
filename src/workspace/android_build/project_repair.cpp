/*
 * Prepares a generated Android project by working out each change before making it. Source edits
 * are held in memory as complete new texts, and icon changes as lists of deletions and copies. The
 * paths to be changed are then checked against the project folder, and only after that does
 * writing start. An unsuitable app name, an unreadable source or a path that leads outside
 * therefore stops a step before it has changed anything, but a failure during writing leaves the
 * earlier changes in place. The child command is built separately and is only described here, not
 * started.
 */
#include "src/workspace/android_build/project_repair.h"

#include "src/core/escape.h"

#include <system_error>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/android_build/android_files.h"

namespace mq {

namespace fs = std::filesystem;

Result<std::string> manifest_label_text(std::string_view app_name) {
  auto escaped = xml_escaped(app_name);
  if (!escaped)
    return make_error("The app name cannot go into AndroidManifest.xml: " + escaped.error());
  return escaped;
}

Result<std::vector<FileEdit>> android_source_edits(const fs::path& sources, std::string_view default_package,
                                                   std::string_view android_package, std::string_view app_name) {
  std::vector<fs::path> files;
  collect_files(sources, is_kotlin_or_manifest, files);
  // Checked before any file is read, so a name the manifest cannot hold stops the
  // repair with nothing written.
  MQ_ASSIGN_OR_RETURN(const std::string escaped, manifest_label_text(app_name));
  // The whole attribute is the search text, so a label that is already literal or names another
  // resource is kept.
  const std::string label = "android:label=\"" + escaped + "\"";
  std::vector<FileEdit> edits;
  for (const fs::path& file : files) {
    MQ_ASSIGN_OR_RETURN(auto text, read_text(file));
    std::string changed =
        default_package.empty() ? text : replace_all(text, default_package, android_package);
    // The label is escaped for XML and so belongs in manifests only; Kotlin sources get just the
    // package replacement. An empty name keeps the resource reference.
    if (file.filename() == "AndroidManifest.xml" && !app_name.empty()) {
      changed = replace_all(changed, "android:label=\"@string/app_name\"", label);
    }
    // A file whose text came out the same is left off the list, so it is neither checked nor
    // rewritten later.
    if (changed != text) edits.push_back({file, std::move(changed)});
  }
  return edits;
}

Status write_edits_in_project(const fs::path& project_dir, const std::vector<FileEdit>& edits) {
  // The checks have a loop of their own: in a shared loop, a bad second path would be found only
  // after the first file had been written. The writes are atomic per file, not as a set.
  for (const FileEdit& edit : edits) MQ_TRY(check_inside_project(project_dir, edit.path));
  for (const FileEdit& edit : edits) MQ_TRY(write_file_atomic(edit.path, edit.text));
  return {};
}

Status patch_android_sources(const fs::path& project_dir, const fs::path& sources,
                             std::string_view default_package, std::string_view android_package,
                             std::string_view app_name) {
  MQ_ASSIGN_OR_RETURN(auto edits, android_source_edits(sources, default_package, android_package, app_name));
  return write_edits_in_project(project_dir, edits);
}

Result<std::optional<IconReplacement>> plan_manual_icons(const fs::path& project_dir, const fs::path& res) {
  const fs::path icons = project_dir / "manual_assets" / "android_icons";
  std::error_code ec;
  // A folder that cannot be examined counts as missing here, because the error code is not looked
  // at; the result is then "nothing to do", not a failure.
  if (!fs::is_directory(res, ec) || !fs::is_directory(icons, ec)) {
    return std::optional<IconReplacement>();
  }
  IconReplacement plan;
  collect_files(res, is_launcher_webp, plan.removed);
  for (const char* adaptive : {"ic_launcher.xml", "ic_launcher_round.xml"}) {
    const fs::path file = res / "mipmap-anydpi-v26" / adaptive;
    // The status of the entry itself is asked for, without following links, so a link whose target
    // is gone is still listed for deletion.
    if (fs::exists(fs::symlink_status(file, ec))) plan.removed.push_back(file);
  }

  fs::directory_iterator it(icons, ec);
  if (ec) return make_error(os_error_text(ec));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return make_error(os_error_text(ec));
    const std::string name = entry_file_name(*it);
    if (!starts_with(name, "mipmap-") || !fs::is_directory(it->path(), ec)) continue;
    std::vector<fs::path> files;
    collect_files(it->path(), [](const fs::path&) { return true; }, files);
    for (const fs::path& file : files) {
      // The path below the mipmap folder is kept: android_icons/mipmap-hdpi/ic_launcher.webp goes
      // to mipmap-hdpi/ic_launcher.webp under `res`.
      plan.copied.emplace_back(file, res / it->path().filename() / file.lexically_relative(it->path()));
    }
  }
  return std::optional<IconReplacement>(std::move(plan));
}

std::vector<fs::path> touched_paths(const IconReplacement& icons) {
  // The copies' source paths are left out, since they are only read.
  std::vector<fs::path> paths = icons.removed;
  for (const auto& [from, to] : icons.copied) paths.push_back(to);
  return paths;
}

Status apply_icon_replacement(const IconReplacement& icons) {
  std::error_code ec;
  // Deletion comes first because a new icon may have the same path as a generated one; the other
  // way round would delete the icon just copied. A failed deletion is passed over.
  for (const fs::path& file : icons.removed) fs::remove(file, ec);
  for (const auto& [from, to] : icons.copied) {
    fs::create_directories(to.parent_path(), ec);
    // `ec` carries the failure of either step to the test below, and the copy is not tried when
    // its folder could not be made.
    if (!ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return make_error(os_error_text(ec));
  }
  return {};
}

Result<std::optional<std::string>> apply_manual_icons(const fs::path& project_dir, const fs::path& res) {
  MQ_ASSIGN_OR_RETURN(auto plan, plan_manual_icons(project_dir, res));
  if (!plan) return std::optional<std::string>();
  // Deletions are checked as well as copies, and all of them before the first file is touched.
  for (const fs::path& path : touched_paths(*plan)) MQ_TRY(check_inside_project(project_dir, path));
  MQ_TRY(apply_icon_replacement(*plan));
  return std::optional<std::string>(std::string(kManualIconsMessage));
}

platform::ProcessSpec android_command(const fs::path& program, const fs::path& cwd,
                                      const EnvPairs& env, const fs::path& sdk,
                                      const fs::path& ndk) {
  platform::ProcessSpec spec;
  spec.argv = {program.string()};
  spec.cwd = cwd;
  spec.env["CI"] = std::string("1");  // a literal here trips a false -Wrestrict of g++ 12
  // The order of assignments decides who wins: a pair CI=0 replaces the default set above, while a
  // pair for ANDROID_HOME is overwritten just below.
  for (const auto& [name, value] : env) spec.env[name] = value;
  spec.env["ANDROID_HOME"] = sdk.string();
  spec.env["ANDROID_SDK_ROOT"] = sdk.string();
  spec.env["ANDROID_NDK_HOME"] = ndk.string();
  return spec;
}

}  // namespace mq
