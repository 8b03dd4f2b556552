// What the program entry installs of the feedback windows: the Feedback palette's class behind
// its toggle, the palette's host and the sheet's send hook once the main window is ready, the
// road of every report's outcome (the palette first, then the sheet) and the palette's way of
// reporting AI content. The commands start the sender, open the sheet from the Help menu and
// from the AI console's link (through the program entry's twin of x_send_feedback).
#pragma once

#include <cstdint>

#include "services/feedback/sender.h"

namespace velowin {

// Once at start, after the commands (its outcome handler replaces theirs).
void install_feedback_windows();

// A report's outcome to the palette, then to the sheet.
void feedback_deliver_result(const velofeedback::SendResult& result);
// The outcome published under `seq` (the window message's wparam), taken and delivered; false
// when there was none.
bool feedback_take_result(std::uint64_t seq);

// The shell's send path of both surfaces: the report built with `source` ("palette" or
// "window") and queued with the sender.
bool feedback_submit(double report_id, const std::string& message,
                     const std::vector<velofeedback::Attachment>& attachments, const std::string& source,
                     const std::string& category, std::string* error);

// The sheet's AI-content variant with the AI console's latest result.
void feedback_report_ai_content();

}  // namespace velowin
