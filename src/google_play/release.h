// The Play requests of a release inside an edit: the bundle upload and the
// track update.
#pragma once

#include <string>

#include "src/core/result.h"
#include "src/google_play/client.h"
#include "src/workspace/stores/store_request.h"
#include "ui/task.h"

namespace mq {

// Uploads the bundle's bytes; gives the reply (which names its versionCode).
ui::Task<Result<StoreJson>> upload_play_bundle(GoogleTokens tokens, std::string package_name, std::string edit_id,
                                               std::string bytes);

// Replaces the track's releases with the body's.
ui::Task<Status> update_play_track(GoogleTokens tokens, std::string package_name, std::string edit_id,
                                   std::string track, StoreJson body);

}  // namespace mq
