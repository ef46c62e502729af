// The Play store listing operations inside an edit: one language's texts, and
// the images of one listing image type (cleared, uploaded one by one).
#pragma once

#include <filesystem>
#include <string>

#include "src/core/result.h"
#include "src/google_play/client.h"
#include "src/project/project_state.h"
#include "ui/task.h"

namespace mq {

// Writes the listing of one Play language: the title, the trimmed full and short
// descriptions.
ui::Task<Status> update_play_listing(GoogleTokens tokens, std::string package_name, std::string edit_id,
                                     std::string play_language, std::string title, StoreText text);

// Deletes every image of the type ("phoneScreenshots", "featureGraphic", …) in
// the language's listing; nothing to delete (404) counts as success.
ui::Task<Status> delete_play_images(GoogleTokens tokens, std::string package_name, std::string edit_id,
                                    std::string play_language, std::string image_type);

// Uploads one PNG as an image of the type.
ui::Task<Status> upload_play_image(GoogleTokens tokens, std::string package_name, std::string edit_id,
                                   std::string play_language, std::string image_type, std::filesystem::path file);

}  // namespace mq
