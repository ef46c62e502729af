// What composing one store screenshot yields.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/imaging/store_export.h"

namespace mq {

struct ComposedScreen {
  std::vector<ExportedImage> entries;
  // The percent-encoded path of the file the Screenshots step shows, if any.
  std::optional<std::string> preview;
};

}  // namespace mq
