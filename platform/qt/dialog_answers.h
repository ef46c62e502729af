// TEST SEAM. The file dialogs are native windows outside the page, so a test that
// drives the page alone cannot answer them. When MARQUELIND_TEST_DIALOG_ANSWERS
// names a file, the window shows no dialog: the n-th dialog of the process takes
// the file's n-th line as its answer (several paths of one answer separated by
// tabs, an empty line cancels). The file is read again at every dialog, so a test
// may append the next answer just before it opens the dialog.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

inline constexpr const char* kDialogAnswersVariable = "MARQUELIND_TEST_DIALOG_ANSWERS";

struct DialogAnswer {
  std::vector<std::string> paths;  // empty: the dialog is cancelled
  std::string problem;             // why nothing was answered, when the file could not give a line
};

// The answer on line `index` (from 0) of `file`. A missing or unreadable file, or
// one with no such line, answers nothing and says why.
DialogAnswer read_dialog_answer(const std::string& file, std::size_t index);

}  // namespace platform
