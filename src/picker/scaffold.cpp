/*
 * Builds the text of the starting files from the name, slug and bundle id and writes them under
 * one folder. scaffold_project is the way in: it refuses a bad slug or unusable entitlements
 * first, then creates the folders, then writes the files the app needs and stops at the first
 * failure. The optional files come last and their failures are ignored. Text from the user passes
 * through the escaper of the format it lands in: TOML, rsx or XML.
 */
#include "src/picker/scaffold.h"

#include "src/core/escape.h"

#include <fmt/format.h>

#include <optional>
#include <system_error>

#include "src/core/files.h"

namespace mq {

namespace fs = std::filesystem;

// Works byte by byte, which leaves UTF-8 intact: the bytes of a multi-byte character are 0x80 or
// above and match no case. The name Say "hi" {1} becomes "Say \"hi\" {{1}}".
std::string rsx_text_literal(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // The range test needs the unsigned value: where char is signed, a byte such as 0xC3 is
    // negative, would count as below 0x20 and be escaped.
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // rsx reads its text as a format string.
      case '{': out += "{{"; break;
      case '}': out += "}}"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:X}}}", c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

namespace {

struct PlatformChoice {
  // Already a TOML array, so cargo_toml inserts it without quoting.
  std::string_view features;
  // A bare word; the quotes around it are in the format string of dioxus_toml.
  std::string_view platform_word;
};

PlatformChoice platform_choice(PlatformType platform) {
  switch (platform) {
    case PlatformType::Desktop: return {R"(["desktop"])", "desktop"};
    case PlatformType::Ios:
    case PlatformType::Android: return {R"(["mobile"])", "mobile"};
    case PlatformType::IosAndroid: return {R"(["mobile", "router"])", "mobile"};
  }
  // Reached by a value outside the enumerators. Leaving default out of the switch lets the
  // compiler warn when a new platform has no case.
  return {R"(["mobile"])", "mobile"};
}

std::string cargo_toml(std::string_view slug, const PlatformChoice& choice) {
  // toml_quoted brings its own quotes, so the name line has none around its placeholder. Braces
  // meant for the file are doubled.
  return fmt::format(
      "[package]\n"
      "name = {}\n"
      "version = \"0.1.0\"\n"
      "edition = \"2021\"\n"
      "\n"
      "[dependencies]\n"
      "dioxus = {{ version = \"0.6\", features = {} }}\n",
      toml_quoted(slug), choice.features);
}

std::string dioxus_toml(std::string_view name, std::string_view slug, std::string_view bundle_id,
                        const PlatformChoice& choice) {
  // The arguments fill the placeholders by position: slug, platform word, name, bundle id, name.
  // The app name appears twice, as web title and bundle name, while the application section takes
  // the slug.
  return fmt::format(
      "[application]\n"
      "name = {}\n"
      "default_platform = \"{}\"\n"
      "\n"
      "[web.app]\n"
      "title = {}\n"
      "\n"
      "[web.resource]\n"
      "style = []\n"
      "script = []\n"
      "\n"
      "[bundle]\n"
      "identifier = {}\n"
      "publisher = \"Ortavela\"\n"
      "icon = [\"assets/icon.png\"]\n"
      "name = {}\n",
      toml_quoted(slug), choice.platform_word, toml_quoted(name), toml_quoted(bundle_id),
      toml_quoted(name));
}

std::string main_rs(std::string_view name) {
  // The literal goes in as an argument, so fmt does not read its braces again, and the doubled
  // ones reach the Rust source as rsx needs them.
  return fmt::format(
      "use dioxus::prelude::*;\n"
      "\n"
      "fn main() {{\n"
      "    dioxus::launch(App);\n"
      "}}\n"
      "\n"
      "#[component]\n"
      "fn App() -> Element {{\n"
      "    rsx! {{\n"
      "        div {{\n"
      "            h1 {{ {} }}\n"
      "            p {{ \"Hello, world!\" }}\n"
      "        }}\n"
      "    }}\n"
      "}}\n",
      rsx_text_literal(name));
}

Result<std::string> entitlements_plist(std::string_view bundle_id) {
  const auto id = xml_escaped(bundle_id);
  if (!id)
    return make_error(
        fmt::format("The iOS Bundle ID cannot go into Entitlements.plist: {}", id.error()));
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\"\n"
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "\t<key>application-identifier</key>\n"
      "\t<string>{}</string>\n"
      "\t<key>get-task-allow</key>\n"
      "\t<false/>\n"
      "</dict>\n"
      "</plist>\n",
      *id);
}

Status create_folder(const fs::path& folder, std::string_view label) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // An existing folder is no error for create_directories. This second look makes sure a folder is
  // there now; anything else is reported as not_a_directory.
  if (!ec && !fs::is_directory(folder, ec)) {
    ec = std::make_error_code(std::errc::not_a_directory);
  }
  if (ec) return make_error(fmt::format("Cannot create {}: {}", label, os_error_text(ec)));
  return {};
}

Status write_step(const fs::path& target, std::string_view label, std::string_view content) {
  Status written = write_file_atomic(target, content);
  if (!written) return make_error(fmt::format("Cannot write {}: {}", label, written.error()));
  return {};
}

}  // namespace

Status scaffold_project(const fs::path& dir, std::string_view name, std::string_view slug,
                        std::string_view bundle_id, PlatformType platform) {
  // The slug names the project folder and the package; "../x" or "a/b" would put
  // the files somewhere the user did not choose.
  if (!is_safe_path_component(slug)) {
    return make_error(fmt::format(
        "Project Slug \"{}\" cannot be a folder name: use only letters, digits, \".\", \"-\" and "
        "\"_\".",
        slug));
  }
  const PlatformChoice choice = platform_choice(platform);
  // Made before anything is created, so an id the plist cannot hold leaves no
  // half-made project behind.
  std::optional<std::string> entitlements;
  // The same test guards the use of entitlements further down, so the two conditions must stay
  // alike or an empty optional is dereferenced.
  if (involves_ios(platform)) {
    MQ_ASSIGN_OR_RETURN(auto plist, entitlements_plist(bundle_id));
    entitlements = std::move(plist);
  }

  // Creating "src" also makes the project folder above it, so that needs no step of its own.
  if (Status s = create_folder(dir / "src", "src/"); !s) return s;
  if (Status s = create_folder(dir / "assets", "assets/"); !s) return s;
  if (Status s = write_step(dir / "Cargo.toml", "Cargo.toml", cargo_toml(slug, choice)); !s) {
    return s;
  }
  if (Status s = write_step(dir / "Dioxus.toml", "Dioxus.toml",
                            dioxus_toml(name, slug, bundle_id, choice));
      !s) {
    return s;
  }
  if (Status s = write_step(dir / "src" / "main.rs", "src/main.rs", main_rs(name)); !s) return s;

  // The ignore file and the iOS files are conveniences: a failure to write them
  // leaves a project that still builds, so it does not fail the scaffold.
  std::error_code ec;
  const fs::file_status gitignore = fs::status(dir / ".gitignore", ec);
  // A .gitignore whose status cannot be read is treated like a missing one.
  if (ec || !fs::exists(gitignore)) {
    (void)write_file_atomic(dir / ".gitignore", "/target\nmarquelind.json\n.env\n");
  }
  if (involves_ios(platform)) {
    (void)write_file_atomic(dir / "Entitlements.plist", *entitlements);
    (void)write_file_atomic(dir / "build_number.txt", "1\n");
  }
  return {};
}

}  // namespace mq
