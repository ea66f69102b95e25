// A modal error dialog for a start that cannot go on. It is shown on its
// own: every other window of the program is hidden first. Returns once the
// user has closed it. GTK is set up here when it is not yet; without a
// display nothing is shown and it returns at once.
#pragma once

#include <string>

namespace torvek::shell {

// `message` is the dialog's headline, `detail` the text below it.
void show_error_dialog(const std::string& title, const std::string& message,
                       const std::string& detail);

}  // namespace torvek::shell
