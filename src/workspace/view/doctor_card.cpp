/*
 * Shows the state of the build tools and lets the user repair it from the page. Rows come from a
 * resource that scans on the blocking pool, and they are drawn in two groups under a summary. A
 * counter signal ties the parts together: raising it makes the resource scan again, which "Check
 * again" and the end of a fix both do. A second signal holds the status of the current fix, which
 * disables the fix buttons while it runs and feeds the pill at the bottom.
 */
#include "src/workspace/view/doctor_card.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "src/workspace/doctor/doctor_fixes.h"
#include "src/workspace/view/build_cards.h"
#include "src/workspace/view/check_item.h"
#include "src/workspace/view/status_pill.h"
#include "src/workspace/ws/ws.h"
#include "ui/ui.h"

namespace mq {

// The arguments are taken by value because the coroutine is suspended while the scan runs and may
// outlast the render that started it.
ui::Task<std::vector<DoctorCheck>> run_doctor_scan(BuildCardServices services,
                                                   std::filesystem::path folder,
                                                   PlatformType platform) {
  // Only the `diagnose` function is copied out of the services, along with the folder and
  // platform, so the work on the other thread shares nothing with the page.
  auto scan = [diagnose = services.diagnose, folder, platform] { return diagnose(folder, platform); };
  Result<std::vector<DoctorCheck>> rows = co_await ui::run_blocking_result(std::move(scan));
  co_return rows ? std::move(rows).value() : std::vector<DoctorCheck>{};
}

// The caller sets the running status beforehand; this replaces it with the outcome, either the
// fix's own success text or its error.
ui::Task<void> run_doctor_fix(BuildCardServices services, std::filesystem::path folder, DoctorFix fix,
                              ui::Signal<JobStatus> status, ui::Signal<std::uint64_t> scan_counter) {
  auto work = [apply = services.apply_fix, folder, fix] { return apply(folder, fix); };
  Result<std::string> done = co_await ui::run_blocking_result(std::move(work));
  // The try_ forms are used because the card may have been unmounted while the fix ran, taking its
  // signals with it.
  status.try_set(done ? JobStatus::finished(std::move(done).value()) : JobStatus::failed(done.error()));
  // The counter is raised after a failed fix too, so the rows show whatever state the fix left
  // behind.
  scan_counter.try_update([](std::uint64_t& n) { ++n; });
}

// The button appears only on rows that carry a fix. It is disabled while any fix runs, not just
// its own, so two fixes are not started side by side from the card.
ui::Node doctor_row(const DoctorCheck& row, bool fixing, const FixPress& press) {
  ui::Node head = check_head(row.label);
  if (row.fix) {
    // The fix is copied into the handler, since `row` belongs to a list that the next scan
    // replaces.
    head.child(ui::button()
                   .cls("check-fix")
                   .flag("disabled", fixing)
                   .on_click([press, fix = *row.fix] { press(fix); })
                   .text(fix_button_label(*row.fix)));
  }
  return check_item(row.ok, std::move(head), row.detail);
}

// Rows keep the order of the scan within their group. The group name is both the filter and the
// visible heading, so it has to match the text the checks use exactly.
ui::Node doctor_section(std::string_view group, const std::vector<DoctorCheck>& rows, bool fixing,
                        const FixPress& press) {
  std::vector<ui::Node> items;
  for (const DoctorCheck& row : rows) {
    if (row.group == group) items.push_back(doctor_row(row, fixing, press));
  }
  if (items.empty()) return {};
  std::vector<ui::Node> section;
  section.push_back(ui::p().cls("export-section-label").text(std::string(group)));
  section.push_back(ui::ul().cls("check-list").children(std::move(items)));
  return ui::fragment(std::move(section));
}

ui::Node DoctorCard() {
  const Ws ws = ui::use_context<Ws>();
  const BuildCardServices& services = use_build_card_services();
  auto fix_status = ui::use_signal(JobStatus::idle());
  auto scan_counter = ui::use_signal(std::uint64_t{0});
  const ui::ScopeId scope = ui::use_scope();

  // Scans when mounted, on "Check again", after each fix and when another project
  // opens; edits of the project do not scan. The last rows stay while a scan runs.
  auto checks = ui::use_resource([ws, services, scan_counter] {
    // The counter's value does not matter here; tracking it is what makes the resource run again
    // when it is raised.
    scan_counter.track();
    std::filesystem::path folder = ws.folder.read();
    // The folder is read and so subscribed to, while the project is only peeked at; reading it
    // would start a scan on each edit.
    const PlatformType platform = ws.project.peek().platform_type;
    return run_doctor_scan(services, std::move(folder), platform);
  });

  const DoctorRows& rows = checks.value();
  // This holds only until the first scan has ended, as later scans keep the previous rows. All the
  // use_ calls stand above this return, so both paths make the same ones.
  if (!rows) {
    return ui::div().cls("card build-status-card").child(
        ui::div().cls("publish-status-row").child(ui::span().cls("spinner spinner-dark"),
                                                  ui::span().cls("publish-status publish-running")
                                                      .text("Checking build tools…")));
  }

  const JobStatus& status = fix_status.read();
  FixPress press = [ws, services, fix_status, scan_counter, scope](const DoctorFix& fix) {
    // Choosing a Java only changes a setting, so it is done at once without the blocking pool, and
    // the counter is raised here because run_doctor_fix is not involved.
    if (const auto* java = std::get_if<UseJava>(&fix)) {
      ws.choose_java_home(java->home);
      fix_status.set(JobStatus::finished(fmt::format("Builds now use Java {}", java->major)));
      scan_counter.update([](std::uint64_t& n) { ++n; });
      return;
    }
    // The running status is set before the task is spawned, so the buttons are already disabled
    // while the fix waits for a thread.
    fix_status.set(JobStatus::running(fix_button_label(fix) + "…"));
    ui::spawn_in(scope, run_doctor_fix(services, ws.project_dir(), fix, fix_status, scan_counter));
  };

  // Failing rows are counted over the whole list, whatever their group. The count picks the
  // summary's text and also unfolds the card when it is above zero.
  const auto bad = static_cast<std::size_t>(
      std::count_if(rows->begin(), rows->end(), [](const DoctorCheck& r) { return !r.ok; }));
  ui::Node summary = bad > 0 ? ui::span()
                                   .cls("publish-status publish-error")
                                   .child(warning_icon())
                                   .text(fmt::format("{} thing(s) to fix before building", bad))
                             : ui::span().cls("publish-status publish-success").child(check_icon()).text("Build tools ready");
  const bool fixing = status.is_running();
  return ui::details()
      .cls("card doctor")
      .flag("open", bad > 0)
      .child(ui::summary().child(std::move(summary)),
             doctor_section("Tools", *rows, fixing, press),
             doctor_section("Android", *rows, fixing, press),
             ui::div().cls("conn-test").child(
                 ui::button()
                     .cls("btn btn-sm")
                     .on_click([scan_counter] { scan_counter.update([](std::uint64_t& n) { ++n; }); })
                     .text("Check again"),
                 ui::div().cls("publish-status-row").child(publish_status_pill(status, ""))));
}

}  // namespace mq
