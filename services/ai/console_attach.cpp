// The AI console's attached images, the prompt-preset menu and the per-document history, with
// the helpers they use: the image encoder, file and clipboard reading, and the web opener.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "foundation/atomic_file.h"
#include "foundation/clipboard.h"
#include "foundation/image_codec.h"
#include "foundation/json.h"
#include "foundation/small_text.h"
#include "foundation/translations.h"
#include "platform/gfx/surface.h"
#include "services/ai/console_view.h"
#include "services/ai/replies.h"
#include "services/feedback/attachments.h"
#include "services/feedback/file_read.h"
#include "services/feedback/outbox.h"

extern char** environ;

namespace veloui {

using veloai::ChatRole;

namespace {

constexpr std::size_t kMaxConsoleAttachments = 4;
// 256 MiB, the limit handed to the file reader for images and stored histories alike.
constexpr std::size_t kWholeFileMaxBytes = std::size_t{256} << 20;
constexpr const char* kRasterKinds = "PNG, JPEG, GIF, BMP, TIFF, WebP or HEIC";

// A path without a slash is returned whole; one that ends in a slash gives an empty name.
std::string last_component(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Looks only at the text after the last dot, ignoring case. attach_file uses it to word a refusal,
// not to decide whether a file is accepted.
bool is_vector_document_name(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return false;
  const std::string ext = velo::to_lower(name.substr(dot + 1));
  return ext == "pdf" || ext == "eps" || ext == "ai" || ext == "ps";
}

// The bytes are read into a local string first, so the caller's string is untouched on failure. A
// null pointer just tests that the file can be read.
bool read_console_file(const std::string& path, std::string* bytes) {
  std::string out;
  if (!velofeedback::read_regular_file(path, kWholeFileMaxBytes, true, &out)) return false;
  if (bytes) *bytes = std::move(out);
  return true;
}

// Decodes any supported image and re-encodes it as a base64 JPEG whose longer side is at most 1024
// pixels. The output is filled only after every step has succeeded, and may be null.
bool encode_attachment(const std::string& bytes, const std::string& name, veloai::Attachment* out) {
  gfx::ImagePtr image;
  if (!velofeedback::decode_image_bytes(bytes, &image) || !image || image->width() < 1 || image->height() < 1)
    return false;
  // Capped at 1 so small images are never enlarged: 4096 by 2048 gives 0.25 and 1024 by 512. The
  // lower bound of 1 below matters for thin images, as 5000 by 1 would otherwise round to a height
  // of 0.
  const double f = std::min(1.0, 1024.0 / double(std::max(image->width(), image->height())));
  const int w = std::max(1, int(std::lround(image->width() * f)));
  const int h = std::max(1, int(std::lround(image->height() * f)));
  // JPEG keeps no transparency: the picture goes onto white.
  std::unique_ptr<gfx::RasterSurface> surface = gfx::RasterSurface::make_white(w, h);
  if (!surface) return false;
  surface->canvas().draw_image_rect(image, gfx::Rect::xywh(0, 0, w, h), gfx::Sampling::High);
  const std::uint8_t* px = surface->pixels();
  if (!px) return false;
  // The surface's rows may be wider than w * 4 bytes, so each row is copied from its stride into a
  // tightly packed buffer for the encoder.
  std::vector<std::uint8_t> packed(std::size_t(w) * std::size_t(h) * 4);
  for (int y = 0; y < h; ++y)
    std::memcpy(packed.data() + std::size_t(y) * std::size_t(w) * 4, px + std::size_t(y) * std::size_t(surface->stride()),
                std::size_t(w) * 4);
  ImageEncoding how;
  how.png = false;
  how.jpeg_quality = 85;
  std::string jpeg;
  if (!encode_bgra_image(packed.data(), w, h, how, &jpeg) || jpeg.empty()) return false;
  if (out) {
    out->media_type = "image/jpeg";
    out->data = velowin::base64_encode(jpeg);
    out->name = name;
  }
  return true;
}

bool clipboard_image_bytes(std::string* bytes) {
  velo::Clipboard& board = velo::clipboard();
  if (!board.open()) return false;
  bool found = false;
  // The order is the preference: the first format that is present with non-empty data wins. The
  // data is copied before the clipboard is closed.
  for (const char* format : {"image/png", "image/jpeg", "image/bmp", "image/gif", "image/webp", "image/tiff"}) {
    if (!board.available(format)) continue;
    const std::string* data = board.get(format);
    if (data && !data->empty()) {
      if (bytes) *bytes = *data;
      found = true;
      break;
    }
  }
  board.close();
  return found;
}

// Hands a web address to the desktop's opener. True means that the opener was started, not that a
// page was shown.
bool open_web_address(const std::string& url) {
  const std::string lower = velo::to_lower(url.substr(0, 8));
  if (lower.rfind("http://", 0) != 0 && lower.rfind("https://", 0) != 0) return false;
  if (url.size() > 8192) return false;
  for (const char c : url)
    if (static_cast<unsigned char>(c) <= ' ' || c == 127) return false;
  // argv needs writable, null-terminated strings, hence the local copies. The address is passed as
  // one argument and no shell parses it.
  std::string program = "xdg-open", address = url;
  char* argv[] = {program.data(), address.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  // The child has to be waited for or it stays a zombie after it exits. A detached thread does
  // that so the caller does not block; it captures the pid by value because this function returns
  // first.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

// The chats folder sits beside the outbox: "/data/app/outbox/" gives "/data/app/aichats". Trailing
// slashes go first, or the last slash would put the folder inside the outbox. Empty means there is
// nowhere to store histories.
std::string ai_chats_folder() {
  const std::filesystem::path outbox = velofeedback::outbox_dir();
  if (outbox.empty()) return "";
  std::string s = outbox.string();
  while (!s.empty() && s.back() == '/') s.pop_back();
  const std::size_t slash = s.find_last_of('/');
  if (slash == std::string::npos) return "";
  return s.substr(0, slash) + "/aichats";
}

// Each refusal adds an error entry to the transcript and returns false. The limit is tested before
// the file is read, so a full list costs no reading or decoding.
bool AIConsoleView::attach_file(const std::string& path) {
  const std::string name = last_component(path);
  if (attachments.size() >= kMaxConsoleAttachments) {
    append_entry(ChatRole::Error, tr("Four images are already attached \u2014 remove one before adding another."));
    return false;
  }
  std::string bytes;
  if (!read_console_file(path, &bytes) || bytes.empty()) {
    append_entry(ChatRole::Error, name + tr(" could not be read."));
    return false;
  }
  veloai::Attachment a;
  // Content decides, not the extension: a PNG named "x.pdf" is attached. The name is consulted
  // only once decoding has failed, to choose the message.
  if (encode_attachment(bytes, name, &a)) {
    attachments.push_back(std::move(a));
    update_layout();
    if (changed) changed();
    return true;
  }
  if (is_vector_document_name(name))
    append_entry(ChatRole::Error,
                 name + tr(" was not attached: this console attaches raster images only (") + tr(kRasterKinds) +
                     tr("). A page of a PDF, EPS or AI file is not rasterised here \u2014 export it as an image and "
                        "attach that."));
  else
    append_entry(ChatRole::Error,
                 name + tr(" was not attached: it is not an image this build can decode (") + tr(kRasterKinds) + ").");
  return false;
}

bool AIConsoleView::paste_image() {
  if (attachments.size() >= kMaxConsoleAttachments) {
    append_entry(ChatRole::Error, tr("Four images are already attached \u2014 remove one before adding another."));
    return false;
  }
  std::string bytes;
  // The clipboard_image hook, when set, replaces the system clipboard entirely.
  const bool got = clipboard_image ? clipboard_image(&bytes) : clipboard_image_bytes(&bytes);
  if (!got || bytes.empty()) {
    append_entry(ChatRole::Error, tr("The clipboard holds no image to attach."));
    return false;
  }
  veloai::Attachment a;
  // The number is the current count plus one, so with two images attached the next is
  // "pasted-3.jpg".
  if (encode_attachment(bytes, veloai::format_text(0, "pasted-%d.jpg", int(attachments.size()) + 1), &a)) {
    attachments.push_back(std::move(a));
    update_layout();
    if (changed) changed();
    return true;
  }
  append_entry(ChatRole::Error, tr("The image on the clipboard could not be attached."));
  return false;
}

// An index past the end is ignored. Later images move down by one, so indices held by a caller are
// stale afterwards; removing the last image also returns the strip's height to the transcript.
void AIConsoleView::remove_attachment(std::size_t index) {
  if (index >= attachments.size()) return;
  attachments.erase(attachments.begin() + std::ptrdiff_t(index));
  update_layout();
  if (changed) changed();
}

// Builds the menu whose commands run_prompt_command carries out. 1 is the default, 2 the manager,
// and presets count up from 100; separators carry 0 and the disabled headings 90 and 91, which
// run_prompt_command ignores.
std::vector<AiMenuItem> prompt_menu_items(const AIConsoleView& view) {
  std::vector<veloai::PromptPreset> list = veloai::builtin_presets();
  list.insert(list.end(), view.profile.presets.begin(), view.profile.presets.end());
  const std::string current = veloai::preset_id_for_text(view.profile.base_prompt, list);
  const bool enabled = !view.busy && !view.no_key;
  std::vector<AiMenuItem> items;
  items.push_back({1, tr("Default (built-in)"), enabled, current.empty()});
  // The counter runs on across both groups, built-in presets first. With three built-in presets,
  // the user's first is 103.
  int command = 100;
  auto add_presets = [&](const std::vector<veloai::PromptPreset>& presets, int header, const char* title) {
    if (presets.empty()) return;
    items.push_back({0, "", true, false});
    items.push_back({header, tr(title), false, false});
    for (const veloai::PromptPreset& p : presets)
      items.push_back({command++, p.name.empty() ? std::string("Untitled") : p.name, enabled, p.id == current});
  };
  add_presets(veloai::builtin_presets(), 90, "Built-in");
  add_presets(view.profile.presets, 91, "Your prompts");
  items.push_back({0, "", true, false});
  items.push_back({2, tr("Manage prompts\u2026"), true, false});
  return items;
}

void AIConsoleView::run_prompt_command(int command) {
  if (command == 1) {
    profile.base_prompt.clear();
    veloai::save_profile(profile);
    if (changed) changed();
  } else if (command == 2) {
    if (on_manage_prompts) on_manage_prompts();
  } else if (command >= 100) {
    // Must be joined in the same order as in prompt_menu_items, as the command is only a position
    // in this list. The bounds test covers a list that became shorter while the menu was open.
    std::vector<veloai::PromptPreset> list = veloai::builtin_presets();
    list.insert(list.end(), profile.presets.begin(), profile.presets.end());
    if (std::size_t(command - 100) < list.size()) {
      profile.base_prompt = list[std::size_t(command - 100)].text;
      veloai::save_profile(profile);
    }
    if (changed) changed();
  }
}

// Setting the same path again keeps the running conversation.
void AIConsoleView::set_document_key(const std::string& path) {
  if (path == document_key) return;
  // reset_conversation clears status_shown, so it is remembered first. The key must also be set
  // before the reset, which loads the history stored under it.
  const bool had_status = status_shown;
  document_key = path;
  reset_conversation();
  if (had_status) show_status_line();
}

// Starts from the greeting and appends the document's stored entries. A missing folder, unreadable
// file or failed parse leaves just the greeting, with no error shown.
void AIConsoleView::reset_conversation() {
  entries.assign(1, {ChatRole::Info, tr("AI Console \u2014 describe a shape to create or an edit to make.")});
  if (!document_key.empty()) {
    const std::string folder = ai_chats_folder();
    const std::string name = veloai::transcript_file_name(document_key);
    std::string text;
    std::vector<veloai::ChatEntry> stored;
    if (!folder.empty() && !name.empty() && read_console_file(folder + "/" + name, &text) &&
        veloai::parse_transcript(text, &stored))
      entries.insert(entries.end(), stored.begin(), stored.end());
  }
  status_shown = false;
  rebuild();
  scroll.scroll_to_end();
  if (changed) changed();
}

// Without a document key nothing is saved. The file name comes from the same call that
// reset_conversation uses, so the two must stay in step for a history to be found again.
void AIConsoleView::save_history() {
  if (document_key.empty()) return;
  const std::string name = veloai::transcript_file_name(document_key);
  const std::string folder = ai_chats_folder();
  if (name.empty() || folder.empty()) return;
  if (!velofeedback::make_private_directories(folder)) return;
  // Replaced whole and atomically, private to the user: the history holds their requests.
  velo::replace_file(std::filesystem::path(folder) / name, veloai::transcript_json(entries), 0600);
}

}  // namespace veloui
