// The pages of the eight steps, mounted by the project view without props; each
// takes `Ws` from the context.
#pragma once

#include "ui/node.h"

namespace mq {

ui::Node AppStep();
ui::Node AccountsStep();
ui::Node VersionStep();
ui::Node BuildStep();
ui::Node LanguagesStep();
ui::Node ScreenshotsStep();
ui::Node MetadataStep();
ui::Node SubmitStep();

}  // namespace mq
