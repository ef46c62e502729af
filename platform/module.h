// Parts of the program built as shared libraries of their own ("modules"), kept
// beside the executable and opened on their first use, so that a run that never
// makes an image, sends a request or reads the keyring never loads the libraries
// those need. Each module has one entry point that hands back a table of the
// functions the program calls; the layers below it stay in the executable,
// which exports them to the module (one copy of each).
#pragma once

#include <string>
#include <string_view>

#include "src/core/result.h"

namespace platform {

// Opens `file` from the folder of the running executable, the first time it is
// asked for, and returns what its entry point `entry` hands back; later calls get
// the same table. The error is the loader's own text (a missing file, a missing
// library or name). A failed opening is tried again on the next call.
mq::Result<const void*> open_module(std::string_view file, std::string_view entry);

// The same with the reason in `why` and null for a failure, for callers that
// must not throw (main).
const void* open_module_or_null(std::string_view file, std::string_view entry,
                                std::string* why) noexcept;

// Makes open_module hand out `table` for `file` without opening anything: for
// programs that link a module's code themselves (the tests).
void provide_module(std::string_view file, const void* table);

}  // namespace platform
