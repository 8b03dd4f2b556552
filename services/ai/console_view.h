// The AI console's view: the transcript, the prompt editor, up to four attached images, the
// status line, the latest result's report, the per-document history, and one request at a
// time on a worker thread whose outcome comes back through the main-thread queue. It advises
// only: nothing it receives is written into the document.
//
// The view works without a window (velotool and the tests drive it); the palette window owns
// one, sets its callbacks and hands it the pointer, keys and paint. Everything here runs on the
// user-interface thread except the worker, which reads only its own copies and the atomic
// stop flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/gfx/canvas.h"
#include "services/ai/formatting.h"
#include "services/ai/palette_parts.h"
#include "services/ai/profile.h"
#include "services/ai/report.h"
#include "services/ai/requests.h"
#include "services/ai/transcript.h"

namespace veloui {

// Win32 key codes, as the frame's key messages carry them.
inline constexpr int kVkReturn = 0x0D;
inline constexpr int kVkEscape = 0x1B;
inline constexpr int kVkPageUp = 0x21;
inline constexpr int kVkPageDown = 0x22;
inline constexpr int kVkEnd = 0x23;
inline constexpr int kVkHome = 0x24;
inline constexpr int kVkV = 0x56;

// One request's thread. `alive` is read and written on the user-interface thread only (the
// worker just carries a copy to its completion); `abort` gives the exchange in flight up.
struct AIConsoleWorker {
  std::thread thread;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  std::shared_ptr<std::atomic<bool>> abort = std::make_shared<std::atomic<bool>>(false);
  ~AIConsoleWorker();
};

// Marks the worker's completion as dropped, gives its exchange up, and joins it.
void stop_worker(std::unique_ptr<AIConsoleWorker>& worker);

// A prompt-menu entry (command 0 is a separator).
struct AiMenuItem {
  int command = 0;
  std::string label;
  bool enabled = true;
  bool checked = false;
};

// Where the consoles reach the relay: the feedback service's base, its service key and the
// installation's id.
struct RelayAccess {
  std::string base;
  std::string api_key;
  std::string device_id;
};
RelayAccess relay_access();

// The worker's model step for a key provider: when the cached model is not fresh, the
// provider's list is read and its newest suitable model stored and used; otherwise (or when
// that fails) veloai::model_for. *was_fresh (may be null) tells whether the cache was fresh.
std::string worker_model(veloai::Provider provider, const std::string& key, const std::atomic<bool>* abort,
                         bool* was_fresh = nullptr);

class AIConsoleView {
 public:
  AIConsoleView();
  ~AIConsoleView();
  AIConsoleView(const AIConsoleView&) = delete;
  AIConsoleView& operator=(const AIConsoleView&) = delete;

  std::vector<veloai::ChatEntry> entries;
  std::vector<TranscriptBlock> blocks;
  std::vector<veloai::Attachment> attachments;
  veloai::AiProfile profile;
  veloai::GenerationReport report;
  std::string document_key;
  std::string status_signature;
  bool status_shown = false;
  bool no_key = false;
  bool busy = false;
  std::int64_t started_ms = 0;
  std::vector<std::string> phrases;
  std::string progress_text;
  std::atomic<bool> stop_requested{false};
  AiTextField input;
  std::size_t input_limit = static_cast<std::size_t>(-1);
  AiScroll scroll;
  double width = 480, height = 320;
  int hover = 0;
  int pressed = 0;
  std::vector<LinkRegion> links;
  std::function<void()> changed;
  std::function<void(const veloai::GenerationReport&)> on_report;
  std::function<void()> on_attach;
  std::function<void(double, double)> open_prompt_menu;
  std::function<void()> on_manage_prompts;
  std::function<void(bool)> busy_changed;
  std::unique_ptr<AIConsoleWorker> worker;

  // Stand-ins the window layer and the shell replace: the clipboard's picture (encoded image
  // bytes; false when none), the opener of a web address, the theme's accent, the text kit.
  std::function<bool(std::string*)> clipboard_image;
  std::function<void(const std::string&)> open_link;
  AiPaintKit* kit = &plain_paint_kit();

  void append_entry(veloai::ChatRole role, const std::string& text);
  void show_status_line();
  void reload_settings();
  void update_layout();
  bool send();
  void run_worker(std::string prompt, std::vector<veloai::Attachment> attachments);
  void shutdown();

  bool attach_file(const std::string& path);
  bool paste_image();
  void remove_attachment(std::size_t index);
  void run_prompt_command(int command);
  void set_document_key(const std::string& path);
  void reset_conversation();
  void save_history();

  // Geometry of the last layout (DIPs).
  double editor_height() const;
  double transcript_view_height() const;
  double input_row_top() const;
  double strip_top() const;
  double stop_button_x() const;
  double stop_button_width() const;
  std::string progress_label() const;
  std::string status_text() const;

  void draw(gfx::Canvas& canvas, double scale, bool dark);
  bool on_mouse_down(double x, double y, int clicks);
  bool on_mouse_drag(double x, double y);
  void on_mouse_up(double x, double y);
  void on_mouse_move(double x, double y);
  bool on_wheel(double x, double y, double amount);
  bool on_key_down(int vk, bool shift, bool ctrl);
  bool on_char(char32_t ch);
  void on_drop_files(const std::vector<std::string>& paths);
  std::string tooltip_at(double x, double y) const;
  void on_resized(double content_width, double content_height);

 private:
  void rebuild();
  void repaint();
  void complete(std::shared_ptr<bool> alive, std::string reply, std::string error, bool cancelled,
                std::string model, std::string request_id);
  std::string prompt_debug_text();
};

std::vector<AiMenuItem> prompt_menu_items(const AIConsoleView& view);

// The one console of the process (made on first use) and its shut-down at window close.
AIConsoleView& ai_console_view();
void ai_console_shutdown();

// The history folder: "aichats" beside the feedback outbox ($XDG_DATA_HOME/velomark/aichats);
// empty when the user has no data folder.
std::string ai_chats_folder();

// Image bytes made into an attachment: decoded, scaled so the longer side is at most 1024
// pixels, written as JPEG at quality 85 and base64-encoded.
bool encode_attachment(const std::string& bytes, const std::string& name, veloai::Attachment* out);
// The extension (after the last ".", ASCII lower-cased) is pdf, eps, ai or ps.
bool is_vector_document_name(const std::string& name);
// A regular file read whole (at most 256 MB; never a pipe or a device, which could block); false
// when it cannot be opened.
bool read_console_file(const std::string& path, std::string* bytes);
// The clipboard's picture through the program's clipboard (image/png, else another image type).
bool clipboard_image_bytes(std::string* bytes);
// A web address (http or https only) handed to xdg-open as its one argument, no shell.
bool open_web_address(const std::string& url);

}  // namespace veloui
