// The Build page's doctor card: the doctor's rows grouped by section, a summary,
// "Check again", and the rows' fix buttons. The card itself is declared in
// build_cards.h; these are its parts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "src/workspace/doctor/doctor_checks.h"
#include "src/workspace/model/job_types.h"
#include "src/workspace/view/build_card_services.h"
#include "ui/node.h"
#include "ui/signal.h"
#include "ui/task.h"

namespace mq {

using DoctorRows = std::optional<std::vector<DoctorCheck>>;

// Scans on the blocking pool; an empty list when the scan ended abnormally.
ui::Task<std::vector<DoctorCheck>> run_doctor_scan(BuildCardServices services,
                                                   std::filesystem::path folder,
                                                   PlatformType platform);

// Runs a fix on the blocking pool, shows its outcome in `status`, then scans again.
ui::Task<void> run_doctor_fix(BuildCardServices services, std::filesystem::path folder, DoctorFix fix,
                              ui::Signal<JobStatus> status, ui::Signal<std::uint64_t> scan_counter);

// What a row's fix button does when pressed.
using FixPress = std::function<void(const DoctorFix&)>;

// One row: the mark, the label with its fix button, the detail.
ui::Node doctor_row(const DoctorCheck& row, bool fixing, const FixPress& press);

// A group's heading and its rows; nothing for a group without rows.
ui::Node doctor_section(std::string_view group, const std::vector<DoctorCheck>& rows, bool fixing,
                        const FixPress& press);

}  // namespace mq
