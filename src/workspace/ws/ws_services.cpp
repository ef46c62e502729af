/*
 * Fills the record of outside functions with the real ones: those whose signature fits go straight
 * into their slots, while those that need the credential store or return another type are wrapped
 * in lambdas. A null store selects the overloads that take no store. Otherwise two lambdas keep
 * the bare pointer and dereference it at each call, so copies of the record depend on the store
 * too.
 */
#include "src/workspace/ws/ws_services.h"

#include "src/workspace/accounts/secrets.h"
#include "src/workspace/mod/built_files.h"
#include "src/workspace/mod/project_scripts.h"
#include "src/workspace/verify/bundle_check.h"
#include "src/workspace/verify/ipa_check.h"
#include "src/workspace/ws/image_pickers.h"

namespace mq {

WsServices default_ws_services(platform::CredentialStore* store) {
  WsServices services;
  services.store = store;
  DerivedCheckFns& c = services.checks;
  c.store_credentials = [](const std::filesystem::path& folder) { return credential_checks(folder); };
  c.built_files = find_built_files;
  c.is_dioxus = is_dioxus_project;
  c.signing = [store](const std::filesystem::path& folder, std::string_view keystore, std::string_view alias) {
    return store ? android_signing(folder, keystore, alias, *store) : android_signing(folder, keystore, alias);
  };
  c.tracked_secrets = [](const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> paths;
    // The temporary list lives until the loop ends, so its strings can be moved out; the slot
    // wants paths, not text.
    for (std::string& name : tracked_secret_files(folder)) paths.emplace_back(std::move(name));
    return paths;
  };
  c.git_state = probe_git_state;
  c.package_findings = check_android_package;
  c.backup_state = backup_freshness;
  c.profile = read_provisioning_profile;
  services.verify_aab = [store](std::filesystem::path project, std::string keystore, ProjectState state,
                                BuiltFile aab) {
    return store ? verify_aab_task(std::move(project), std::move(keystore), std::move(state), aab.path, *store)
                 : verify_aab_task(std::move(project), std::move(keystore), std::move(state), aab.path);
  };
  services.check_ipa = check_ipa_task;
  services.pick_screenshots = pick_source_images;
  services.pick_logo = pick_app_logo;
  return services;
}

}  // namespace mq
