/*
 * Gathers the real functions behind the Build page's cards into one table, and lets a table from
 * the context take its place as a whole.
 */
#include "src/workspace/view/build_card_services.h"

#include "src/workspace/doctor/doctor_fixes.h"
#include "ui/hooks.h"

namespace mq {

BuildCardServices default_build_card_services() {
  BuildCardServices s;
  s.diagnose = diagnose_environment;
  s.apply_fix = apply_doctor_fix;
  s.scan_java = scan_java_installs;
  s.forget_java_scan = forget_java_scan;
  s.detect_package_managers = [] { return detect_package_managers(); };
  s.open_terminal = open_terminal_with;
  s.shell_profile = user_shell_profile();
  s.os = std::string(kRunningOs);
  return s;
}

// The table is copied into the hook's storage, so the reference stays good after this call
// returns.
const BuildCardServices& use_build_card_services() {
  return ui::use_hook([] {
    auto provided = ui::try_use_context<BuildCardServices>();
    return provided ? *provided : default_build_card_services();
  });
}

}  // namespace mq
