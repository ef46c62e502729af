#include "src/workspace/android_build/project_repair.h"

#include "src/core/escape.h"

#include <system_error>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/android_build/android_files.h"

namespace mq {

namespace fs = std::filesystem;

Status patch_android_sources(const fs::path& sources, std::string_view default_package,
                             std::string_view android_package, std::string_view app_name) {
  std::vector<fs::path> files;
  collect_files(sources, is_kotlin_or_manifest, files);
  const std::string label = "android:label=\"" + xml_escaped(app_name) + "\"";
  for (const fs::path& file : files) {
    MQ_ASSIGN_OR_RETURN(auto text, read_text(file));
    std::string changed =
        default_package.empty() ? text : replace_all(text, default_package, android_package);
    if (file.filename() == "AndroidManifest.xml" && !app_name.empty()) {
      changed = replace_all(changed, "android:label=\"@string/app_name\"", label);
    }
    if (changed != text) {
      if (Status s = write_file_atomic(file, changed); !s) return s;
    }
  }
  return {};
}

Result<std::optional<std::string>> apply_manual_icons(const fs::path& project_dir,
                                                      const fs::path& res) {
  const fs::path icons = project_dir / "manual_assets" / "android_icons";
  std::error_code ec;
  if (!fs::is_directory(res, ec) || !fs::is_directory(icons, ec)) {
    return std::optional<std::string>();
  }
  std::vector<fs::path> generated;
  collect_files(res, is_launcher_webp, generated);
  for (const fs::path& file : generated) fs::remove(file, ec);
  fs::remove(res / "mipmap-anydpi-v26" / "ic_launcher.xml", ec);
  fs::remove(res / "mipmap-anydpi-v26" / "ic_launcher_round.xml", ec);

  fs::directory_iterator it(icons, ec);
  if (ec) return make_error(os_error_text(ec));
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return make_error(os_error_text(ec));
    const std::string name = entry_file_name(*it);
    if (!starts_with(name, "mipmap-") || !fs::is_directory(it->path(), ec)) continue;
    MQ_TRY(copy_dir_all(it->path(), res / it->path().filename()));
  }
  return std::optional<std::string>("Icons replaced with manual_assets/android_icons");
}

platform::ProcessSpec android_command(const fs::path& program, const fs::path& cwd,
                                      const EnvPairs& env, const fs::path& sdk,
                                      const fs::path& ndk) {
  platform::ProcessSpec spec;
  spec.argv = {program.string()};
  spec.cwd = cwd;
  spec.env["CI"] = "1";
  for (const auto& [name, value] : env) spec.env[name] = value;
  spec.env["ANDROID_HOME"] = sdk.string();
  spec.env["ANDROID_SDK_ROOT"] = sdk.string();
  spec.env["ANDROID_NDK_HOME"] = ndk.string();
  return spec;
}

}  // namespace mq
