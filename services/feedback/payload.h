// The one report format of the feedback service: user feedback from the palette or the sheet,
// and the report of a crash at the previous launch, each serialised as one compact JSON text.
// Reports name the program, its version, the system and (for feedback) the user's locale,
// keyboard layout and screen; never the computer's name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "services/feedback/attachments.h"

namespace velofeedback {

struct ReportContext {
  std::string source;      // "palette", "window"
  std::string appName;
  std::string category;
  std::string repo;
  std::string build_type;
  std::string channel;     // error reports: "native-crash"
  std::string version;
  std::string engine;
  std::string locale;      // such as "de-DE"
  std::string keyboard;    // the keyboard layout's name
  std::string screen;      // such as "2560x1440@2x"
};

struct Report {
  std::string type = "feedback";  // or "error"
  std::string app;
  std::string version;
  std::string os;
  std::string message;
  std::string stack;
  std::int64_t ts = 0;  // milliseconds since 1970 UTC
  std::string build_type;
  std::string repo;
  ReportContext context;
  std::vector<Attachment> images;
};

// What the window layer knows of the display: the keyboard layout and the primary screen's size
// in pixels with its DPI. Zero sizes mean unknown.
struct DisplayFacts {
  std::string keyboard;
  int screen_width = 0;
  int screen_height = 0;
  int dpi = 96;
};
// The window layer installs its source once its display is open; without one a report carries
// no keyboard or screen. Called on the thread that builds the report.
void set_display_facts_source(std::function<DisplayFacts()> source);

// "Linux 6.1.0 x64": the kernel's release numbers (0 where missing) and the machine.
std::string os_description();
// "26.14".
std::string app_version();

// The user's locale as a language tag from LC_ALL, else LANG ("de_DE.UTF-8" gives "de-DE");
// empty for C, POSIX or nothing.
std::string locale_tag();
// "WxH@Sx" with the scale (dpi + 48) / 96, at least 1; empty for a size that is not positive.
std::string screen_text(int width, int height, int dpi);

ReportContext collect_environment(const std::string& source);

// A feedback report: the message (the translated "(attachment only)" when empty with
// attachments), the time, the context of `source` with `category`, and the attachments.
Report make_report(const std::string& message, const std::vector<Attachment>& attachments,
                   const std::string& source, const std::string& category);
// An error report: message cut to 2000 bytes, stack to 8000, the context with `channel` and
// nothing of the user's environment.
Report make_error_report(const std::string& message, const std::string& stack, const std::string& channel);

// The report's JSON: members in the service's order, long texts capped at character
// boundaries, attachments in base64; "images" only with attachments, "stack" only when set.
std::string build_feedback_payload(const Report& report);

// The text cut to at most `max_bytes` without splitting a UTF-8 character.
std::string utf8_prefix(const std::string& text, std::size_t max_bytes);

}  // namespace velofeedback
