// A library folder of the test's own: ORTAVELA_LIBRARY names a folder inside a
// temporary directory (not yet created), and the clock stands still.
#pragma once

#include <filesystem>
#include <string>

#include "desktop-kit/src/library/item.h"
#include "desktop-kit/src/library/store.h"
#include "src/core/civil_time.h"
#include "support/temp_dir.h"

namespace kit::test {

inline constexpr std::int64_t kNow = 1793000000;  // 2026-10-26

struct LibraryFixture {
  mq::test::TempDir dir;
  std::filesystem::path folder = dir / "library";
  mq::test::ScopedEnv env{"ORTAVELA_LIBRARY", folder.string()};
  mq::ScopedClock clock{kNow};
};

inline Item make_item(std::string id, ItemKind kind = ItemKind::Video,
                      ItemStatus status = ItemStatus::Ready, std::string date = "2026-11-04") {
  Item item;
  item.id = std::move(id);
  item.app = "lumvane";
  item.kind = kind;
  item.title = "Take";
  item.status = status;
  item.date = std::move(date);
  return item;
}

}  // namespace kit::test
