// The two Screenshots jobs of the window, started by the handle's starters (which
// show the job and give it its log): each empties the project's lists of the last
// run, runs the generation, and on success records the written images in the
// project and saves it once.
#pragma once

#include "src/workspace/jobs/generate/ai_generation.h"
#include "src/workspace/ws/ws.h"
#include "ui/task.h"

namespace mq {

// "Generate Manual" over a copy of the project as it is when the job starts.
ui::Task<void> generate_manual_screenshots(Ws ws, JobLog log);

// "Generate with AI" over the inputs taken at the click.
ui::Task<void> generate_ai_screenshots(AiGenerationInputs inputs, Ws ws, JobLog log);

}  // namespace mq
