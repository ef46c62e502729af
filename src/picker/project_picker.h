// The start screen shown while no project is open: a form that scaffolds a new
// Dioxus app and writes its first project file, a button that opens an existing
// folder, and the recent projects from the settings. Every way out hands the
// chosen folder to `on_open`; the picker never changes the recent list itself.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/core/result.h"
#include "src/project/project_state.h"
#include "ui/node.h"

namespace mq {

struct ProjectPickerProps {
  std::function<void(const std::filesystem::path&)> on_open;
  // The root's callback is made once; a new one alone does not render the picker again.
  bool operator==(const ProjectPickerProps&) const { return true; }
};

ui::Node ProjectPicker(const ProjectPickerProps& props);

// The characters of `text` that are Unicode letters or numbers (any script) or
// "_", in order; everything else is dropped. No case change.
std::string identifier_from_name(std::string_view text);

// The slug the form suggests for an App Name: lower-cased, then filtered.
std::string derived_slug(std::string_view app_name);

// "com.ortavela.<slug>", or "com.company.app" for an empty slug.
std::string default_bundle_id(std::string_view slug);

// "data:image/png;base64,…" of the 112 × 112 logo (made once per process): the
// window icon enlarged with Lanczos3, kept as assets/logo.png: encoding it here
// would start the image library (tens of milliseconds) during the window's first
// render.
const std::string& logo_data_url();

// Whether `folder` holds an app: a project file (marquelind.json, framequill.json),
// a Cargo.toml, or a platform folder (android, ios).
bool holds_app_project(const std::filesystem::path& folder);

// What opening a folder that holds no app asks first.
std::string no_app_question(const std::filesystem::path& folder);

// Why the form's one Bundle ID cannot serve the platform: it must be an iOS bundle
// id for iOS and an Android package for Android. Nothing for a desktop project.
Status bundle_id_problem(std::string_view bundle_id, PlatformType platform);

struct NewProject {
  std::string name;       // trimmed App Name
  std::string slug;       // trimmed Project Slug, else the derived one
  std::string bundle_id;  // trimmed Bundle ID, else the default one
  PlatformType platform = PlatformType::IosAndroid;
  std::optional<std::filesystem::path> parent;
};

// Checks the form, scaffolds the project folder (parent / slug) and writes its
// first project file. Gives the new folder, or the message for the form; a
// refused form writes nothing.
Result<std::filesystem::path> create_project(const NewProject& request);

}  // namespace mq
