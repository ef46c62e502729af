// A Copy button of the project view in the real window under a virtual display:
// the Play key card's Copy puts the service-account e-mail on the system's
// clipboard, and the page says "Copied" only once the clipboard holds it.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include <chrono>
#include <filesystem>
#include <string>

#include "gui/page_support.h"
#include "gui/window_fixture.h"
#include "platform/qt/web_window.h"
#include "src/project/project_file.h"
#include "support/temp_dir.h"
#include "ui/task.h"

namespace mq {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEmail = "uploader@harbour-proj.iam.gserviceaccount.com";

struct Seen {
  std::string shown;
  std::string clicked;
  std::string status;
  std::string clipboard;
};

ui::Task<void> drive(Seen* seen) {
  seen->shown = co_await test::go_to_step("Accounts", ".install-option .install-actions button");
  seen->clicked = co_await test::click(".install-option .install-actions button");
  if (co_await test::page_until("const e = document.querySelector('.publish-status-row .publish-success');"
                                "return e ? e.textContent : '';",
                                "Copied")) {
    seen->status = "Copied";
  }
  if (QClipboard* clipboard = QGuiApplication::clipboard()) seen->clipboard = clipboard->text().toStdString();
}

TEST(CopyWindow, CopyWritesTheSystemClipboard) {
  test::TestHome home;
  // A downloaded service-account key: the Play card offers its e-mail to copy.
  const fs::path key = home / "Downloads" / "play-key.json";
  fs::create_directories(key.parent_path());
  {
    std::FILE* f = std::fopen(key.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs((std::string(R"({"type":"service_account","client_email":")") + kEmail +
                R"(","private_key":"-----BEGIN PRIVATE KEY-----\nMII\n-----END PRIVATE KEY-----\n"})")
                   .c_str(),
               f);
    std::fclose(f);
  }
  test::TempDir project;
  ProjectState state;
  state.app_name = "Harbour";
  state.project_slug = "harbour";
  state.android_bundle_id = "com.example.harbour";
  state.platform_type = PlatformType::Android;
  ASSERT_TRUE(save_project_state(project.path(), state).ok());

  test::ProjectWorld world(project.path());
  test::WebEngineApp app;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText("something else");
  Seen seen;
  const test::WindowRun ran =
      test::run_window(world.root(), std::chrono::seconds(90), [&](platform::WebWindow*) { return drive(&seen); });

  ASSERT_TRUE(ran.done);
  EXPECT_EQ(seen.shown, "Accounts");
  EXPECT_EQ(seen.clicked, "ok");
  EXPECT_EQ(seen.status, "Copied");
  EXPECT_EQ(seen.clipboard, kEmail);
}

}  // namespace
}  // namespace mq
