// A palette's refused change, told on the screen: an alert over the front window, and the log.
#pragma once

#include <functional>
#include <string>

namespace veloui {

// Logs the message and shows title and message (already translated) in an alert.
void show_palette_refusal(const std::string& title, const std::string& message);
// Where the alerts go instead of the window layer (tests listen); empty restores the alert.
void set_palette_refusal_sink(std::function<void(const std::string& title, const std::string& message)> sink);

}  // namespace veloui
