/*
 * Draws the start screen, turns its form into a new project on disk, and opens folders that
 * already exist. ProjectPicker makes the form's signals and passes them to NewProjectPanel, which
 * works out the slug and bundle id shown as placeholders and hands the same values to
 * create_from_form. That trims the input and calls create_project, which refuses bad input before
 * writing anything, then scaffolds the folder and saves the first state. An existing folder comes
 * from the dialog, with a question first if holds_app_project finds nothing in it, or from the
 * recent list without one. These routes end in on_open.
 */
#include "src/picker/project_picker.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <system_error>
#include <utility>
#include <vector>

#include "src/core/assets.h"
#include "src/core/base64url.h"
#include "src/core/files.h"
#include "src/core/text.h"
#include "src/picker/scaffold.h"
#include "src/project/identifiers.h"
#include "src/project/project_file.h"
#include "src/core/text_case.h"
#include "src/workspace/view/icons.h"
#include "src/workspace/view/project_view.h"
#include "ui/async.h"
#include "ui/dialog.h"
#include "ui/hooks.h"

namespace mq {

namespace fs = std::filesystem;

// Walks the UTF-8 text one code point at a time and copies the original bytes of the kept ones, so
// nothing is encoded again. "My App 2!" gives "MyApp2"; text made of spaces and punctuation gives
// an empty string, which callers have to handle.
std::string identifier_from_name(std::string_view text) {
  std::string out;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    // U8_NEXT moves i past the code point, so its first byte is remembered for the cut: for a
    // two-byte letter at 3, start stays 3, i becomes 5, and substr(3, 2) is appended.
    const std::int32_t start = i;
    UChar32 c = 0;
    // i advances even over an invalid sequence, so the continue below cannot loop forever on bad
    // bytes.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) continue;  // an invalid sequence is no character
    // The alphabetic property also takes in dependent vowel signs, which many scripts need and the
    // letter categories alone would drop. The mask covers the three number categories, so "²" is
    // kept as well as "2".
    const bool keep = c == '_' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                      (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
    if (keep) out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  return out;
}

// The case change comes before the filter: "My App" turns into "my app" and then "myapp".
std::string derived_slug(std::string_view app_name) { return identifier_from_name(unicode_lower(app_name)); }

// The slug is joined as it stands, with no check here. bundle_id_problem judges the result, both
// while the form is drawn and when the project is created.
std::string default_bundle_id(std::string_view slug) {
  if (slug.empty()) return "com.company.app";
  return "com.ortavela." + std::string(slug);
}

namespace {

// The files the scaffold writes (per platform) and the project files the first
// save would replace; a folder already holding one of them is someone's project.
std::vector<std::string> files_in_the_way(PlatformType platform) {
  // Names are relative to the project folder, and create_project reports the first one it finds,
  // so this order decides which name the message shows. A platform that involves iOS has seven
  // names, another five. The .gitignore is left out because the scaffold keeps an existing one.
  std::vector<std::string> names{"Cargo.toml", "Dioxus.toml", "src/main.rs"};
  if (involves_ios(platform)) {
    names.emplace_back("Entitlements.plist");
    names.emplace_back("build_number.txt");
  }
  names.emplace_back("marquelind.json");
  names.emplace_back("framequill.json");
  return names;
}

ui::Task<void> pick_project_parent(ui::Signal<std::optional<fs::path>> parent_dir) {
  ui::FileDialog request{ui::FileDialog::Kind::OpenFolder, "Choose parent folder for new project", "", {}, ""};
  std::vector<std::string> picked = co_await ui::file_dialog(std::move(request));
  // Nothing picked leaves the folder chosen earlier in place.
  if (picked.empty()) co_return;
  parent_dir.try_set(fs::path(picked.front()));
}

// The callback is taken by value so that the coroutine owns it across both awaits; a reference
// could dangle once the click handler that started the task has returned.
ui::Task<void> open_project_folder(std::function<void(const fs::path&)> on_open) {
  ui::FileDialog request{ui::FileDialog::Kind::OpenFolder, "Open existing project folder", "", {}, ""};
  std::vector<std::string> picked = co_await ui::file_dialog(std::move(request));
  // Without a callback the folder has nowhere to go, so the question below is not asked either.
  if (picked.empty() || !on_open) co_return;
  const fs::path folder(picked.front());
  // Opening writes a project file into the folder: a folder that holds nothing of
  // an app (a wrong click in the dialog) is asked about first.
  if (!holds_app_project(folder)) {
    ui::ConfirmAwaiter asking = ui::confirm_dialog(no_app_question(folder));  // named: see ui/dialog.h
    const bool ok = co_await asking;
    if (!ok) co_return;
  }
  on_open(folder);
}

struct PlatformButton {
  // Points at the string literals below, which live as long as the program.
  std::string_view label;
  PlatformType value;
};

// The buttons appear in this order. The size is written out, so a fifth entry does not compile
// until the 4 is raised.
constexpr std::array<PlatformButton, 4> kPlatforms{{
    {"iOS + Android", PlatformType::IosAndroid},
    {"iOS", PlatformType::Ios},
    {"Android", PlatformType::Android},
    {"Desktop", PlatformType::Desktop},
}};

// The error goes above the hint, and an empty text adds no paragraph, so a field without trouble
// shows no blank line.
ui::Node field(std::string label, ui::Node control, std::string hint = "", std::string error = "") {
  ui::Node node = ui::div().cls("build-config-field").child(ui::label().cls("build-config-label").text(std::move(label)),
                                                            std::move(control));
  if (!error.empty()) node.child(ui::p().cls("settings-hint hint-error").text(std::move(error)));
  if (!hint.empty()) node.child(ui::p().cls("settings-hint").text(std::move(hint)));
  return node;
}

}  // namespace

bool holds_app_project(const fs::path& folder) {
  for (std::string_view file : {"marquelind.json", "framequill.json", "Cargo.toml"}) {
    std::error_code ec;
    // The overload with an error_code keeps a failed lookup from throwing; such an entry counts as
    // absent and the search goes on.
    if (fs::exists(fs::symlink_status(folder / file, ec))) return true;
  }
  for (std::string_view platform_folder : {"android", "ios"}) {
    std::error_code ec;
    // is_directory follows links, so a link to a folder counts, while a plain file called "ios"
    // does not.
    if (fs::is_directory(folder / platform_folder, ec)) return true;
  }
  return false;
}

std::string no_app_question(const fs::path& folder) {
  return fmt::format("{} holds no app project. Make it a Marquelind project?", path_text(folder));
}

// With both phone platforms the iOS rules are tried first and the first failure is returned, so
// the form shows one message at a time.
Status bundle_id_problem(std::string_view bundle_id, PlatformType platform) {
  // The one id becomes both the iOS bundle id and the Android package.
  if (involves_ios(platform)) MQ_TRY(validate_ios_bundle_id(bundle_id));
  if (involves_android(platform)) MQ_TRY(validate_android_package(bundle_id));
  return {};
}

const std::string& logo_data_url() {
  // A local static is initialised on the first call, and later calls return the same string, so
  // the reference stays valid. The language makes threads that arrive during that first call wait
  // for it.
  static const std::string url = "data:image/png;base64," + base64_encode(asset("logo.png"));
  return url;
}

// Input tests come first, the look at the disk next, and creation last; the first failure returns
// at once. The request must arrive with its blanks filled in: an empty slug is refused here, not
// derived.
Result<fs::path> create_project(const NewProject& request) {
  if (request.name.empty()) return make_error("App Name is required.");
  MQ_TRY(check_app_name(request.name));
  // A name without letters or numbers, such as "!!!", derives to nothing, so an empty slug beside
  // a filled name gets its own message.
  if (request.slug.empty()) return make_error("Could not derive a slug — please fill in Project Slug.");
  // Has to precede the join below: appending an absolute path with "/" replaces the parent instead
  // of extending it.
  if (!is_safe_path_component(request.slug)) {
    return make_error(
        "Project Slug may only contain letters A–Z and a–z, digits, dots, hyphens and underscores.");
  }
  MQ_TRY(bundle_id_problem(request.bundle_id, request.platform));
  if (!request.parent) return make_error("Please choose a parent folder.");

  // Parent "/work" and slug "myapp" give "/work/myapp". That folder may exist already, as long as
  // none of the names below is in it.
  const fs::path folder = *request.parent / request.slug;
  // The whole list is checked before the first write, because the scaffold looks for no existing
  // file except .gitignore.
  for (const std::string& name : files_in_the_way(request.platform)) {
    std::error_code ec;
    // symlink_status sees the link itself, so a dangling link also blocks the folder; following it
    // would report the name as free.
    if (fs::exists(fs::symlink_status(folder / name, ec))) {
      return make_error(fmt::format("{} already holds {} — choose another Project Slug or Location.",
                                    path_text(folder), name));
    }
  }

  if (Status made = scaffold_project(folder, request.name, request.slug, request.bundle_id, request.platform);
      !made) {
    return make_error(made.error());
  }
  // Starts from the defaults and overrides what the form knows. The one bundle id fills both
  // platform fields, even if the chosen platform uses one of them or neither.
  ProjectState state = default_project_state();
  state.app_name = request.name;
  state.project_slug = request.slug;
  state.ios_bundle_id = request.bundle_id;
  state.android_bundle_id = request.bundle_id;
  state.platform_type = request.platform;
  // A desktop project has no phone build, so both exports go off; the other platforms keep the
  // values the defaults gave.
  if (request.platform == PlatformType::Desktop) {
    state.export_ios = false;
    state.export_android = false;
  }
  (void)save_project_state(folder, state);  // it reports its own failure; the project opens either way
  return folder;
}

namespace {

using OpenProject = std::function<void(const fs::path&)>;

// The new-project form's inputs; they live in the picker, so the form keeps what
// was typed while the picker draws again.
struct NewProjectForm {
  // Flipped by the picker's button and set to false after a project is created.
  ui::Signal<bool> open;
  ui::Signal<std::string> app_name;
  // Holds just what was typed. The derived slug is not written back, so a blank field keeps
  // following the App Name.
  ui::Signal<std::string> project_slug;
  ui::Signal<std::string> bundle_id;
  ui::Signal<PlatformType> platform;
  // Empty until a folder is picked, a state create_project refuses.
  ui::Signal<std::optional<fs::path>> parent_dir;
  // The refusal of the last try. A successful try or a click on the picker's New Project/Cancel
  // button clears it; typing does not.
  ui::Signal<std::optional<std::string>> error;
  friend bool operator==(const NewProjectForm&, const NewProjectForm&) = default;
};

struct NewProjectPanelProps {
  NewProjectForm form;
  ui::ScopeId scope = 0;  // the picker's: the folder dialog outlives the panel
  OpenProject on_open;
  // The callback is the root's, made once (see ProjectPickerProps): it takes no
  // part in comparing.
  bool operator==(const NewProjectPanelProps& o) const {
    return form == o.form && scope == o.scope;
  }
};

// Creates the project the form describes and opens it; a refused form shows why.
void create_from_form(const NewProjectForm& form, const std::string& derived,
                      const std::string& bundle_default, const OpenProject& on_open) {
  // Mirrors the rules the panel used for its placeholders, so derived and bundle_default must come
  // from the same draw of the form.
  NewProject request;
  request.name = std::string(trim(form.app_name.peek()));
  const std::string slug(trim(form.project_slug.peek()));
  // Blank after trimming counts as not typed: two spaces with the name "My App" give "myapp".
  request.slug = slug.empty() ? derived : slug;
  const std::string bundle(trim(form.bundle_id.peek()));
  // The default already follows a typed slug: slug "shop" with a blank bundle id gives an id that
  // ends in ".shop".
  request.bundle_id = bundle.empty() ? bundle_default : bundle;
  request.platform = form.platform.peek();
  request.parent = form.parent_dir.peek();
  Result<fs::path> made = create_project(request);
  if (!made) {
    // The form stays open with its input in place, ready for another try.
    form.error.set(made.error());
    return;
  }
  // The form is closed and its error cleared before on_open runs, since opening a project ends the
  // start screen.
  form.open.set(false);
  form.error.set(std::nullopt);
  if (on_open) on_open(*made);
}

ui::Node platform_selector(ui::Signal<PlatformType> platform) {
  ui::Node platforms = ui::div().cls("platform-selector");
  // Read once ahead of the loop, so the buttons compare with one and the same choice. The values
  // in kPlatforms differ, so no two look active together.
  const PlatformType chosen = platform.read();
  for (const PlatformButton& b : kPlatforms) {
    const PlatformType value = b.value;
    platforms.child(ui::button()
                        .cls(value == chosen ? "platform-btn platform-btn-active" : "platform-btn")
                        .on_click([platform, value] { platform.set(value); })
                        .text(std::string(b.label)));
  }
  return platforms;
}

// The open form: App Name, Project Slug, Bundle ID, Platform, Location, the
// refusal of the last try, and "Create Project".
ui::Node NewProjectPanel(const NewProjectPanelProps& p) {
  const NewProjectForm& form = p.form;
  // Worked out again on each draw, so the placeholders follow the typing: "My App" suggests
  // "myapp", and a typed slug "shop" moves the suggested bundle id to "shop" too.
  const std::string derived = derived_slug(form.app_name.read());
  const std::string typed_slug(trim(form.project_slug.read()));
  const std::string bundle_default = default_bundle_id(typed_slug.empty() ? derived : typed_slug);
  const std::optional<fs::path>& parent = form.parent_dir.read();
  ui::Node location = parent ? ui::span().cls("folder-pick-path").text(path_text(*parent))
                             : ui::span().cls("folder-pick-hint").text("No folder selected");
  const std::optional<std::string>& error = form.error.read();
  const std::string typed_bundle(trim(form.bundle_id.read()));
  // Judges the id that would really be used, typed or default, so the field shows trouble before
  // the button is pressed, and a change of platform is judged anew. The button is not disabled by
  // it; create_project repeats the check.
  const Status bundle_ok =
      bundle_id_problem(typed_bundle.empty() ? bundle_default : typed_bundle, form.platform.read());
  // form refers into the props, while the handlers run after this call has returned, so they
  // capture copies of the signals.
  const auto app_name = form.app_name;
  const auto project_slug = form.project_slug;
  const auto bundle_id = form.bundle_id;
  const auto parent_dir = form.parent_dir;

  return ui::div()
      .cls("new-project-panel")
      .child(
          ui::h3().cls("new-project-title").text("Create New Project"),
          field("App Name", ui::input()
                                .cls("text-input")
                                .attr("placeholder", "My App")
                                .attr("value", app_name.read())
                                .on_input([app_name](const std::string& v) { app_name.set(v); })),
          field("Project Slug",
                ui::input()
                    .cls("text-input")
                    .attr("placeholder", derived)
                    .attr("value", project_slug.read())
                    .on_input([project_slug](const std::string& v) { project_slug.set(v); }),
                "Lowercase identifier — leave blank to auto-derive from App Name"),
          field("Bundle ID",
                ui::input()
                    .cls("text-input")
                    .attr("placeholder", bundle_default)
                    .attr("value", bundle_id.read())
                    .on_input([bundle_id](const std::string& v) { bundle_id.set(v); }),
                "Leave blank for com.ortavela.<slug>",
                bundle_ok ? std::string() : bundle_ok.error()),
          field("Platform", platform_selector(form.platform)),
          field("Location", ui::div()
                                .cls("folder-pick-row")
                                .child(ui::button()
                                           .cls("btn")
                                           .on_click([parent_dir, scope = p.scope] {
                                             // Cancel can remove the panel while the dialog is
                                             // still open; a task in the panel's scope would go
                                             // with it and the picked folder would be lost.
                                             ui::spawn_in(scope, pick_project_parent(parent_dir));
                                           })
                                           .text("Choose Folder…"),
                                       std::move(location))),
          error ? ui::p().cls("new-project-error").text(*error) : ui::empty(),
          ui::button()
              .cls("btn btn-primary")
              .on_click([form, derived, bundle_default, on_open = p.on_open] {
                // Uses the values captured in this draw, so what gets created matches the
                // placeholders on screen.
                create_from_form(form, derived, bundle_default, on_open);
              })
              .child(line_icon(
                  {"M21 19a2 2 0 01-2 2H5a2 2 0 01-2-2V5a2 2 0 012-2h4.5l2 3H19a2 2 0 012 2z",
                   "M12 11.5v5", "M9.5 14h5"}))
              .text("Create Project"));
}

struct RecentProjectsProps {
  std::vector<std::string> recent;  // the settings' list, newest first
  OpenProject on_open;
  // The callback is the root's, made once (see ProjectPickerProps).
  bool operator==(const RecentProjectsProps& o) const { return recent == o.recent; }
};

// "Recent Projects": a button per folder that opens it.
ui::Node RecentProjects(const RecentProjectsProps& p) {
  ui::Node section = ui::div()
                         .cls("picker-recents")
                         .child(ui::p().cls("picker-recents-label").text("Recent Projects"));
  for (const std::string& entry : p.recent) {
    // The path is made from the entry's own bytes. The lossy text below is for display, so a
    // folder whose name is not valid UTF-8 can still be opened.
    const fs::path folder(entry);
    section.child(ui::button()
                      .cls("picker-recent-item")
                      .on_click([on_open = p.on_open, folder] {
                        if (on_open) on_open(folder);
                      })
                      .child(ui::div().cls("picker-recent-name").text(last_component_text(folder)),
                             ui::div().cls("picker-recent-path").text(utf8_lossy(entry))));
  }
  return section;
}

}  // namespace

ui::Node ProjectPicker(const ProjectPickerProps& p) {
  const auto settings = ui::use_context<SettingsSignal>();
  // Braced initialisers are matched by position and run left to right. Three string signals stand
  // in a row (name, slug, bundle id), so swapping two fields of NewProjectForm would still compile
  // but cross the inputs.
  const NewProjectForm form{ui::use_signal(false),
                            ui::use_signal(std::string()),
                            ui::use_signal(std::string()),
                            ui::use_signal(std::string()),
                            ui::use_signal(PlatformType::IosAndroid),
                            ui::use_signal(std::optional<fs::path>()),
                            ui::use_signal(std::optional<std::string>())};
  // Taken here, in the picker, so the panel can start its folder dialog in a scope that lasts
  // longer than the panel.
  const ui::ScopeId scope = ui::use_scope();
  const bool open = form.open.read();
  auto on_open = p.on_open;

  // While the form is open this button means Cancel and gives up the primary look, which the
  // form's Create Project button then carries.
  ui::Node new_button = ui::button().cls(open ? "btn picker-new-btn" : "btn btn-primary picker-new-btn");
  new_button.on_click([form_open = form.open, form_error = form.error] {
    // One handler both opens and cancels. It drops the old refusal but leaves the typed texts,
    // which are back when the form opens again.
    form_open.set(!form_open.peek());
    form_error.set(std::nullopt);
  });
  if (open) {
    new_button.child(line_icon({"M18 6L6 18", "M6 6l12 12"})).text("Cancel");
  } else {
    new_button.child(line_icon({"M12 3l1.9 5.1L19 10l-5.1 1.9L12 17l-1.9-5.1L5 10l5.1-1.9z"})).text("New Project…");
  }

  ui::Node inner = ui::div().cls("picker-inner").child(
      ui::div().cls("picker-logo").child(
          ui::img().cls("picker-logo-mark").attr("src", logo_data_url()).attr("alt", ""),
          ui::div().child(ui::h1().text("Marquelind"),
                          ui::p().cls("picker-subtitle").text("App Store & Play Store screenshot generator"))),
      ui::div().cls("picker-actions").child(
          std::move(new_button),
          ui::button().cls("btn picker-open-btn").on_click([on_open] { ui::spawn(open_project_folder(on_open)); })
              .text("📂  Open Existing…")));
  if (open) inner.child(ui::component(NewProjectPanel, NewProjectPanelProps{form, scope, on_open}));
  const std::vector<std::string>& recent = settings.read().recent_projects;
  // With no recent project the whole section is left out, its label included.
  if (!recent.empty())
    inner.child(ui::component(RecentProjects, RecentProjectsProps{recent, on_open}));
  return ui::div().cls("picker-screen").child(std::move(inner));
}

}  // namespace mq
