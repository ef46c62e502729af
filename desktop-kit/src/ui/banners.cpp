/*
 * Renders the kit's banners from a handful of signals and starts the tasks that fill them. The
 * update check sets the offer and whether it can be installed in place, the notice task sets the
 * notice, and the telemetry task raises the consent question. Clicks write back to the same
 * signals, which is how a banner disappears or changes from an offer to install progress. The
 * application's own banners follow the kit's in the stack, and the consent question sits outside
 * it.
 */
#include "desktop-kit/src/ui/banners.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "desktop-kit/src/event_queue.h"
#include "desktop-kit/src/links.h"
#include "desktop-kit/src/notice.h"
#include "desktop-kit/src/services.h"
#include "desktop-kit/src/telemetry_state.h"
#include "desktop-kit/src/telemetry_task.h"
#include "ui/ui.h"

namespace kit {

namespace {

using Stage = std::optional<InstallStage>;
using Error = std::optional<std::string>;

// The application's name and running version; empty before the kit knows them.
struct Names {
  std::string name;
  std::string version;
};

Names names() {
  const KitApp* app = service_app();
  if (!app) return {};
  return {std::string(app->name), std::string(app->version)};
}

// The two pieces of text around the offered version.
std::pair<std::string, std::string> update_text(const Names& n, const Stage& stage, const Error& error) {
  // A running stage wins over an error, and an error over the plain offer. The caller puts the
  // version between the two pieces: with name "App", version 2.0 and 3,500,000 bytes the banner
  // reads "Downloading App 2.0… 3.5 MB", where the space before the version belongs to the first
  // piece.
  if (stage) {
    switch (stage->kind) {
      case InstallStage::Kind::Downloading:
        return {"Downloading " + n.name + " ", downloaded_text(stage->bytes)};
      case InstallStage::Kind::Checking:
        return {"Checking the download of " + n.name + " ", "…"};
      case InstallStage::Kind::Installing:
        return {"Installing " + n.name + " ", ": it restarts in a moment."};
    }
  }
  if (error) return {"Couldn't install " + n.name + " ", ": " + *error + "."};
  return {n.name + " ", " is available (you have " + n.version + ")."};
}

ui::Node close_button(std::string title, std::string label, std::function<void()> on_click) {
  return ui::button()
      .cls("kit-banner-close")
      .attr("type", "button")
      .attr("title", std::move(title))
      .attr("aria-label", std::move(label))
      .on_click(std::move(on_click))
      .text("×");
}

ui::Node link_button(std::string text, std::function<void()> on_click) {
  return ui::button().cls("kit-banner-link").attr("type", "button").on_click(std::move(on_click)).text(std::move(text));
}

}  // namespace

std::string downloaded_text(std::uint64_t bytes) {
  // Divides by a million, not by 1,048,576, so 3,500,000 bytes give "… 3.5 MB" and 40,000 bytes
  // still give "… 0.0 MB".
  return fmt::format("… {:.1f} MB", static_cast<double>(bytes) / 1000000.0);
}

ui::Node Banners(const BannersProps& props) {
  auto offer = ui::use_signal(std::optional<UpdateOffer>());
  auto in_place = ui::use_signal(false);
  auto install_stage = ui::use_signal(Stage());
  // Starts from the stored update record, so a message found there shows as "Couldn't install"
  // beside the offer before any installation is tried from this stack.
  auto install_error = ui::use_signal([] { return read_update_record(); });
  auto notice = ui::use_signal(std::optional<Notice>());
  auto consent_banner = ui::use_signal(false);
  // Taken during the render because the click handler needs it later: the installation is started
  // in this component's scope.
  const ui::ScopeId scope = ui::use_scope();

  // The tasks outlive this render: the telemetry choice reaches them through a
  // signal, so a choice changed later is what they follow.
  auto telemetry_on = ui::use_reactive(props.telemetry_on);
  ui::use_task([&props, telemetry_on, in_place, offer] {
    // Stays empty when the application gave no callback, so that update_check_task can tell that
    // case from a callback that does nothing.
    std::function<void(std::string)> offered;
    if (props.on_update_offered) offered = [fn = props.on_update_offered](std::string v) { fn(v); };
    return update_check_task(std::move(offered), telemetry_on, in_place, offer);
  });
  ui::use_task([notice] { return notice_task(notice); });
  // Turned off, the running task ends with the effect's run; turned on, one starts.
  ui::use_effect([telemetry_on, consent_banner] {
    if (telemetry_on.read()) ui::spawn(telemetry_task(true, consent_banner));
  });
  // Showing the question counts as telling the user.
  ui::use_effect([consent_banner] {
    // From here on telemetry_enabled() can hold without an answer, so sending may begin while the
    // question is still on screen.
    if (consent_banner.read()) mark_telemetry_informed();
  });

  const Names n = names();
  auto open = [fn = props.open_url](const std::string& url) {
    if (fn) {
      fn(url);
    } else {
      open_url(url);
    }
  };
  // The click's event: the application's callback in place of the kit's own.
  auto clicked = [fn = props.on_update_clicked, telemetry_on = props.telemetry_on](const std::string& version) {
    // The telemetry setting holds back only the kit's own event; an application's callback runs
    // whatever the setting is.
    if (fn) {
      fn(version);
    } else if (telemetry_on) {
      record_event(UpdateClicked{version});
    }
  };

  std::vector<ui::Node> stack;
  if (const auto& o = offer.read()) {
    const Stage stage = install_stage.read();
    auto [before, after] = update_text(n, stage, install_error.read());
    std::vector<ui::Node> row;
    row.push_back(ui::span().cls("kit-banner-text").child(ui::text(before), ui::strong().text(o->version),
                                                          ui::text(after)));
    // Once a stage is set the row has no buttons, so a second installation cannot be started from
    // it and the progress cannot be hidden. If the stage is cleared again, the buttons come back
    // together with any error text.
    if (!stage) {
      if (in_place.read()) {
        // Keeps its own copy of the offer, so the installation does not depend on what the signal
        // holds by the time of the click.
        auto install = [clicked, o = *o, install_stage, install_error, scope, start = props.install_update] {
          clicked(o.version);
          install_error.set(std::nullopt);
          // Set before the task is spawned, so the next render already shows "… 0.0 MB" and drops
          // the button instead of waiting for the first progress report.
          install_stage.set(InstallStage{InstallStage::Kind::Downloading, 0});
          ui::spawn_in(scope, start ? start(o, install_stage, install_error)
                                    : install_update_task(o, install_stage, install_error));
        };
        row.push_back(link_button("Install & restart", std::move(install))
                          .attr("title", "Download " + o->version + ", check it, install it in place of this version "
                                         "and restart " + n.name));
      } else {
        row.push_back(link_button("Download", [clicked, open, version = o->version, url = o->url] {
          clicked(version);
          open(url);
        }));
      }
      // Only clears the signal; this handler stores nothing, which is why the notice can return at
      // the next launch.
      row.push_back(close_button("Hide until the next launch", "Hide the update notice",
                                 [offer] { offer.set(std::nullopt); }));
    }
    stack.push_back(ui::div().cls("kit-banner").attr("role", "status").children(std::move(row)));
  }
  if (const auto& shown = notice.read()) {
    std::vector<ui::Node> row;
    row.push_back(ui::span().cls("kit-banner-text").text(shown->text));
    // A notice without a URL gets no link button, even if it has a link text; one with a URL but
    // no text gets "Open".
    if (shown->url) {
      row.push_back(link_button(shown->link_text.value_or("Open"), [open, url = *shown->url] { open(url); }));
    }
    // The id is copied into the handler because resetting the signal discards the notice it came
    // from.
    row.push_back(close_button("Don't show this message again", "Dismiss the message", [notice, id = shown->id] {
      dismiss_notice(id);
      notice.set(std::nullopt);
    }));
    stack.push_back(ui::div().cls("kit-banner kit-notice").attr("role", "status").children(std::move(row)));
  }
  stack.push_back(props.children);

  ui::Node consent;
  if (consent_banner.read()) {
    consent = ui::div().cls("kit-banner kit-consent").attr("role", "status").child(
        ui::span().cls("kit-banner-text").child(
            ui::strong().text(n.name + " shares anonymous usage statistics. "),
            ui::text("Whether it is installed and opened, and its version and operating system — never your files, "
                     "data, accounts or anything you type.")),
        link_button("OK",
                    [consent_banner] {
                      set_telemetry_consent(true);
                      consent_banner.set(false);
                    })
            .attr("data-answer", "yes"),
        link_button("Turn off",
                    [consent_banner] {
                      // The refusal has to be stored, not just the banner hidden: a user who was
                      // told but has no answer on record counts as enabled.
                      set_telemetry_consent(false);
                      consent_banner.set(false);
                    })
            .attr("data-answer", "no"));
  }
  // When no question is open, the second child is an empty node.
  return ui::fragment({ui::div().cls("kit-banners").children(std::move(stack)), std::move(consent)});
}

}  // namespace kit
