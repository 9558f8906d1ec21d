#pragma once
// Short status lines under the conversation.

#include <string>

namespace velquin::cli::console {

// "  · " and the message, as one line on standard output.
void show_status(const std::string& message);

}  // namespace velquin::cli::console
