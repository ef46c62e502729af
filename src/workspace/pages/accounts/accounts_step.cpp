// The Accounts step: the store and signing cards the project's platforms need,
// then the cards every project has, and one button that reads everything again.
#include "src/workspace/pages/accounts/accounts_cards.h"
#include "src/workspace/view/step_pages.h"
#include "src/workspace/ws/ws.h"
#include "ui/hooks.h"

namespace mq {

ui::Node AccountsStep() {
  const Ws ws = ui::use_context<Ws>();
  // Reads no signal, so it runs once each time the step is shown.
  ui::use_effect([ws] { raise_refresh(ws.refresh); });
  const PlatformType platform = ws.project.read().platform_type;
  return ui::fragment({
      involves_ios(platform) ? ui::component(AppleCard) : ui::empty(),
      involves_android(platform) ? ui::component(PlayCard) : ui::empty(),
      involves_android(platform) ? ui::component(UploadKeyCard) : ui::empty(),
      ui::component(SecretsCard),
      ui::component(BackupCard),
      ui::component(LostMacCard),
      ui::button().cls("btn").text("Check everything again").on_click([ws] { raise_refresh(ws.refresh); }),
  });
}

}  // namespace mq
