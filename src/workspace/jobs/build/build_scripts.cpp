/*
 * Composes the build scripts of a Dioxus project from templates and writes them into its folder
 * without touching scripts that belong to the user. `compose_build_scripts` checks the values,
 * encodes each for the place it lands in (a shell word, a sed program, a comment) and fills the
 * templates in memory. `write_build_scripts` then decides file by file whether it may write.
 * `check_build_scripts_inside` has to run before that, since the writer silently passes over a
 * link leading out of the project, while the check stops the build when such a link reaches a
 * marked script.
 */
#include "src/workspace/jobs/build/build_scripts.h"

#include "src/core/escape.h"

#include "src/workspace/jobs/build/script_templates.h"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "src/core/files.h"
#include "src/core/text.h"
#include "src/workspace/android_build/android_files.h"
#include "src/workspace/android_build/gradle_edits.h"
#include "src/workspace/android_build/project_repair.h"
#include "src/core/text_case.h"
#include "src/workspace/mod/project_scripts.h"

namespace mq {

namespace fs = std::filesystem;

namespace {

using namespace script_templates;

// The icon sizes of the iOS app icon set: file, pixels, idiom, scale, size in points.
struct IosIcon {
  std::string_view file;
  // The edge of the square image, equal to the points times the scale: 83.5 points at 2x make 167
  // pixels.
  int pixels;
  std::string_view idiom, scale, size;
};
// Both the resize commands and the JSON are made from this table, so each file the JSON names is
// also one the script produces. A new size needs only a new row.
constexpr IosIcon kIosIcons[] = {
    {"Icon-20@2x.png", 40, "iphone", "2x", "20x20"},
    {"Icon-20@3x.png", 60, "iphone", "3x", "20x20"},
    {"Icon-29@2x.png", 58, "iphone", "2x", "29x29"},
    {"Icon-29@3x.png", 87, "iphone", "3x", "29x29"},
    {"Icon-40@2x.png", 80, "iphone", "2x", "40x40"},
    {"Icon-40@3x.png", 120, "iphone", "3x", "40x40"},
    {"Icon-60@2x.png", 120, "iphone", "2x", "60x60"},
    {"Icon-60@3x.png", 180, "iphone", "3x", "60x60"},
    {"Icon-ipad-20@1x.png", 20, "ipad", "1x", "20x20"},
    {"Icon-ipad-20@2x.png", 40, "ipad", "2x", "20x20"},
    {"Icon-ipad-29@1x.png", 29, "ipad", "1x", "29x29"},
    {"Icon-ipad-29@2x.png", 58, "ipad", "2x", "29x29"},
    {"Icon-ipad-40@1x.png", 40, "ipad", "1x", "40x40"},
    {"Icon-ipad-40@2x.png", 80, "ipad", "2x", "40x40"},
    {"Icon-ipad-76@1x.png", 76, "ipad", "1x", "76x76"},
    {"Icon-ipad-76@2x.png", 152, "ipad", "2x", "76x76"},
    {"Icon-ipad-83@2x.png", 167, "ipad", "2x", "83.5x83.5"},
    {"Icon-1024.png", 1024, "ios-marketing", "1x", "1024x1024"},
};

// Makes one command per icon, each starting from the same flattened image, so no icon is scaled
// from an already reduced one. The first row gives `sips -z 40 40`, height and width being equal.
// ICON_FLAT and ICONSET must be set in the script before the mark.
std::string icon_resizes() {
  std::string out;
  for (const IosIcon& icon : kIosIcons) {
    out += fmt::format("    sips -z {0} {0} \"$ICON_FLAT\" --out \"$ICONSET/{1}\" > /dev/null\n",
                       icon.pixels, icon.file);
  }
  out.pop_back();  // the template's own line end follows the mark
  return out;
}

// The doubled braces are fmt's way to print a single one. Table texts go in unescaped, so a row
// must not hold a quote or a backslash.
std::string contents_json() {
  std::string out = "{\n  \"images\" : [\n";
  for (std::size_t i = 0; i < std::size(kIosIcons); ++i) {
    const IosIcon& icon = kIosIcons[i];
    // JSON allows no comma after the last element: of the 18 rows, the one at index 17 tests 18 <
    // 18 and gets none.
    out += fmt::format(
        "    {{\n      \"idiom\" : \"{}\",\n      \"scale\" : \"{}\",\n      \"size\" : \"{}\",\n"
        "      \"filename\" : \"{}\"\n    }}{}\n",
        icon.idiom, icon.scale, icon.size, icon.file, i + 1 < std::size(kIosIcons) ? "," : "");
  }
  out += "  ],\n  \"info\" : {\n    \"author\" : \"xcode\",\n    \"version\" : 1\n  }\n}";
  return out;
}

// A text for a comment line: line breaks and other control characters become
// spaces, so the text cannot leave the comment.
std::string comment_text(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The cast matters where char is signed: the bytes of a letter such as "é" would be negative,
    // count as below 0x20 and turn into spaces.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return out;
}

// A literal text inside a basic sed pattern delimited by '/'. Control characters,
// which no package name holds, match as any character.
std::string sed_pattern(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      out += '.';
      continue;
    }
    // An unescaped dot would match any character: "com.example.app" becomes "com\.example\.app"
    // and no longer matches "com-example-app".
    if (std::string_view("\\/.[]*^$").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// A literal text as the replacement of a sed substitution delimited by '/'.
std::string sed_replacement(std::string_view text) {
  std::string out;
  for (char c : text) {
    // In a replacement "&" stands for the whole match and "/" ends it, so "R&D/2" becomes
    // "R\&D\/2". A bare line break would cut the sed command short; behind a backslash it is
    // literal.
    if (c == '\\' || c == '/' || c == '&' || c == '\n') out += '\\';
    out += c;
  }
  return out;
}

// The IPA's file name stem: the app name without path separators, so that the
// name cannot point the script's file operations outside the project.
std::string ipa_stem(std::string_view app_name) {
  // "AC/DC" becomes "AC-DC". The fallback keeps an empty name from producing a file called just
  // ".ipa".
  std::string out = replace_all(app_name, "/", "-");
  return out.empty() ? std::string("App") : out;
}

// Fills the template's marks in one pass over the template, so that a value which
// itself holds a mark ("@@LABEL_SED@@" in an app name) stays the text it is.
std::string fill(std::string_view tmpl, const std::vector<std::pair<std::string_view, std::string>>& values) {
  constexpr std::string_view kMark = "@@";
  std::string out;
  out.reserve(tmpl.size());
  std::size_t at = 0;
  while (at < tmpl.size()) {
    const std::size_t open = tmpl.find(kMark, at);
    if (open == std::string_view::npos) break;
    const std::size_t close = tmpl.find(kMark, open + kMark.size());
    // An opening mark without a closing one ends the search, and the rest of the template is
    // copied as it is below.
    if (close == std::string_view::npos) break;
    const std::string_view name = tmpl.substr(open + kMark.size(), close - open - kMark.size());
    const auto value = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == name; });
    if (value == values.end()) {
      // Not a mark of this template: copy the first "@@" and look on after it.
      out.append(tmpl.substr(at, open + kMark.size() - at));
      // Resuming right after the first "@@" lets the second one open a mark of its own. In
      // "a@@b@@APP_NAME@@" the name "b" is unknown, so "a@@" is copied; the next round copies "b"
      // and fills in APP_NAME.
      at = open + kMark.size();
      continue;
    }
    out.append(tmpl.substr(at, open - at)).append(value->second);
    at = close + kMark.size();
  }
  out.append(tmpl.substr(at));
  return out;
}

// The header goes below the shebang because the system recognises "#!" only at the very start of a
// file. A text without that line is returned unchanged.
std::string with_header(std::string text) {
  constexpr std::string_view kShebang = "#!/bin/bash\n";
  const auto at = text.find(kShebang);
  if (at != std::string::npos) {
    text.insert(at + kShebang.size(), std::string(kScriptHeader) + "\n");
  }
  return text;
}

// Bash reads no NUL byte: a value holding one would end its line early and break
// the script around it, so such a value is refused before any script is made.
Status check_script_values(const BuildInputs& in) {
  // These are the free texts that `compose_build_scripts` puts into templates; a new text value
  // used there belongs here too. The build numbers become plain digits and need no check.
  const std::pair<std::string_view, std::string_view> values[] = {
      {"The app name", in.app_name},
      {"The project slug", in.project_slug},
      {"The iOS Bundle ID", in.ios_bundle_id},
      {"The Android package", in.android_package},
      {"The version", in.version},
      {"The signing identity", in.signing_identity},
      {"The provisioning profile", in.provisioning_profile},
  };
  for (const auto& [label, value] : values) {
    // The search is for a char on purpose: the literal "\0" would be read as an empty string,
    // which is found in every value.
    if (value.find('\0') != std::string_view::npos) {
      return make_error(
          fmt::format("{} holds a NUL character, which a build script cannot hold", label));
    }
  }
  return {};
}

}  // namespace

// One mention anywhere in the text is enough, in a comment as well as in a command. Taking the
// name out of a script therefore hands it to the user: later builds leave it alone. Each composed
// script must hold one of the names, or the next build could not replace it.
bool has_product_marker(std::string_view text) {
  return text.find("Marquelind") != std::string_view::npos ||
         text.find("Framequill") != std::string_view::npos;
}

// Every refusal comes before the first script is made, and nothing touches the disk here, so an
// error leaves the existing scripts as they were.
Result<std::vector<BuildScript>> compose_build_scripts(const BuildInputs& in) {
  MQ_TRY(check_script_values(in));
  MQ_ASSIGN_OR_RETURN(const std::string label, manifest_label_text(in.app_name));
  const std::string default_package = dx_default_package(in.project_slug);
  const std::string code = std::to_string(in.android_version_code);
  // The order of encoding matters: the parts are escaped for sed first, then the whole program is
  // quoted for the shell. The other way round, sed's backslashes would land inside finished shell
  // quoting. The package searched for is derived from the slug.
  const std::string package_sed =
      shell_quote("s/" + sed_pattern(default_package) + "/" + sed_replacement(in.android_package) + "/g");
  const std::string label_sed = shell_quote(
      "s/android:label=\"@string\\/app_name\"/android:label=\"" + sed_replacement(label) + "\"/g");
  // The version is encoded three times: as a TOML string with its quotes, as a sed replacement,
  // then for the shell. The code is digits only and goes in directly; 42 gives "version_code =
  // 42". The Gradle program below differs in using a Kotlin literal.
  const std::string toml_sed = shell_quote(
      "s/version_code *= *[0-9]+/version_code = " + code + "/g; s/version_name *= *\"[^\"]*\"/version_name = " +
      sed_replacement(toml_quoted(in.version)) + "/g");
  const std::string gradle_sed = shell_quote(
      "s/versionCode *= *[0-9]+/versionCode = " + code + "/g; s/versionName *= *\"[^\"]*\"/versionName = " +
      sed_replacement(kotlin_string_literal(in.version)) + "/g");
  const std::string ndk(kNdkLookup);
  const std::string icons(kIconFunction);

  std::vector<BuildScript> scripts;
  // The app name appears in three forms: cleaned for a comment, quoted as a shell word, and
  // without slashes as a file name. The resize commands and the JSON are script text themselves
  // and must not be quoted.
  scripts.push_back({kIosScript, fill(kIosTemplate, {
                                                        {"APP_NAME_COMMENT", comment_text(in.app_name)},
                                                        {"APP_NAME", shell_quote(in.app_name)},
                                                        {"BUNDLE_ID", shell_quote(in.ios_bundle_id)},
                                                        {"IDENTITY", shell_quote(in.signing_identity)},
                                                        {"PROJECT_NAME", shell_quote(in.project_slug)},
                                                        {"BUILD_NUMBER", std::to_string(in.ios_build_number)},
                                                        {"VERSION", shell_quote(in.version)},
                                                        {"PROFILE", shell_quote(in.provisioning_profile)},
                                                        {"IPA_NAME", shell_quote(ipa_stem(in.app_name))},
                                                        {"ICON_RESIZES", icon_resizes()},
                                                        {"CONTENTS_JSON", contents_json()},
                                                    })});
  // The alias put into the script is the lower-case slug. The project's own `android_key_alias` is
  // not used here; it travels in the ANDROID_KEY_ALIAS pair of the build's environment.
  scripts.push_back({kReleaseScript, fill(kReleaseTemplate, {
                                                                {"PROJECT_NAME", shell_quote(in.project_slug)},
                                                                {"KEY_ALIAS", shell_quote(unicode_lower(in.project_slug))},
                                                                {"OLD_PACKAGE", shell_quote(default_package)},
                                                                {"NEW_PACKAGE", shell_quote(in.android_package)},
                                                                {"VERSION_CODE", code},
                                                                {"VERSION", shell_quote(in.version)},
                                                                {"NDK_LOOKUP", ndk},
                                                                {"ICON_FUNCTION", icons},
                                                                {"TOML_VERSIONS_SED", toml_sed},
                                                                {"GRADLE_VERSIONS_SED", gradle_sed},
                                                                {"PACKAGE_SED", package_sed},
                                                                {"LABEL_SED", label_sed},
                                                            })});
  scripts.push_back({kAndroidScript, fill(kAndroidTemplate, {
                                                                {"PROJECT_NAME", shell_quote(in.project_slug)},
                                                                {"NDK_LOOKUP", ndk},
                                                            })});
  scripts.push_back({kApkScript, fill(kApkTemplate, {
                                                        {"APP_NAME_COMMENT", comment_text(in.app_name)},
                                                        {"APP_NAME", shell_quote(in.app_name)},
                                                        {"PROJECT_NAME", shell_quote(in.project_slug)},
                                                        {"OLD_PACKAGE", shell_quote(default_package)},
                                                        {"NEW_PACKAGE", shell_quote(in.android_package)},
                                                        {"NDK_LOOKUP", ndk},
                                                        {"ICON_FUNCTION", icons},
                                                        {"PACKAGE_SED", package_sed},
                                                        {"LABEL_SED", label_sed},
                                                    })});
  for (BuildScript& s : scripts) s.text = with_header(std::move(s.text));
  return scripts;
}

// Applies the same two conditions as `write_build_scripts`, so a project that gets no scripts is
// not stopped because of them.
Status check_build_scripts_inside(const BuildInputs& inputs) {
  if (!is_dioxus_project(inputs.project_dir) || !is_safe_path_component(inputs.project_slug)) return {};
  for (std::string_view name : kBuildScriptNames) {
    const fs::path path = inputs.project_dir / name;
    Status inside = check_inside_project(inputs.project_dir, path);
    if (inside) continue;
    // This reads through the link. An unmarked or unreadable target is the user's own script,
    // which the writer leaves alone, so only a marked one returns the failure.
    const auto text = read_utf8_file(path);
    if (text && has_product_marker(*text)) return inside;
  }
  return {};
}

// Returns the names actually written; `is_own_script` later relies on that list. A project that is
// not Dioxus, or whose slug cannot serve as a path component, gives an empty list, not an error.
Result<std::vector<std::string>> write_build_scripts(const BuildInputs& inputs) {
  std::vector<std::string> written;
  if (!is_dioxus_project(inputs.project_dir) || !is_safe_path_component(inputs.project_slug)) {
    return written;
  }
  // All texts are composed before the loop starts, so a value that cannot be encoded never leaves
  // half of the scripts replaced.
  MQ_ASSIGN_OR_RETURN(const auto scripts, compose_build_scripts(inputs));
  for (const BuildScript& script : scripts) {
    const fs::path path = inputs.project_dir / script.name;
    // A script name that is a link out of the project is not ours to follow.
    if (!check_inside_project(inputs.project_dir, path)) continue;
    std::error_code ec;
    // `symlink_status` looks at the link itself, so a link to a missing target counts as existing.
    // Its text cannot be read, and it is kept rather than replaced.
    const bool exists = fs::exists(fs::symlink_status(path, ec));
    if (exists) {
      // Only a script that names the product is ours to replace; anything else,
      // unmarked or not readable as text, belongs to the user.
      auto text = read_utf8_file(path);
      if (!text || !has_product_marker(*text)) continue;
    }
    // A new script can be run by hand; a replaced one keeps its permissions.
    const auto mode = exists ? std::nullopt : std::optional<fs::perms>(static_cast<fs::perms>(0755));
    // A failed write is not an error: the name is just left out, and the remaining scripts are
    // still tried.
    if (write_file_atomic(path, script.text, mode)) written.emplace_back(script.name);
  }
  return written;
}

}  // namespace mq
