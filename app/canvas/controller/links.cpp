// Links on the canvas: following a click (a page destination, or a web address through the
// system's opener), the hover tooltip, and the link tool's rectangle handed to the shell.
//
// A link's address comes from the file, so it is outside input: only http, https and mailto
// addresses are ever handed to the opener, only after the user said yes, and the opener is
// started directly (never through a shell) with the address as its only argument.
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <string_view>

#include "app/canvas/controller/controller.h"
#include "foundation/translations.h"

// Follows links in two steps: press_link stores the hit in link_press, drag_link marks it as
// moved, and release_link passes an unmoved one to activate_link. There the controller's
// follow_link hook comes first; without it a page link goes to go_to and a web link to open_url,
// which by default is open_url_with_shell. That function checks the address, asks the user and
// runs the system's opener, leaving its reason in last_open_refusal for activate_link to read. The
// tooltip uses the same test for followable links as the press, so the two agree.
extern char** environ;

namespace {

const char* const kOpenedKinds = "Only web addresses (http, https) and mail addresses (mailto) are opened.";

// The reason the last call of open_url_with_shell gave (user-interface thread only).
std::string& last_open_refusal() {
  static std::string why;
  return why;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool scheme_char(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return first ? alpha : alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

// Built on the first call and returned by reference, so the shell can install or replace hooks.
// From the start only open_url is set.
CanvasLinkHooks& canvas_link_hooks() {
  static CanvasLinkHooks hooks = [] {
    CanvasLinkHooks h;
    h.open_url = [](const std::string& address) { return open_url_with_shell(address); };
    return h;
  }();
  return hooks;
}

// Both hooks start out empty, and author_link_at returns false while the one it needs is missing.
CanvasLinkAuthoringHooks& canvas_link_authoring_hooks() {
  static CanvasLinkAuthoringHooks hooks;
  return hooks;
}

// Returns an empty string for an address that may be opened, otherwise the reason against it. It
// looks only at the form of the address and never contacts the host.
std::string web_address_refusal(const std::string& address) {
  if (address.empty()) return "the address is empty";
  for (const char c : address) {
    // Without the cast, bytes from 0x80 up could be negative where char is signed and would be
    // refused as control characters.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return "the address holds a space or a control character";
  }
  const size_t colon = address.find(':');
  if (colon == std::string::npos || colon == 0) return "the address names no scheme";
  for (size_t i = 0; i < colon; ++i)
    if (!scheme_char(address[i], i == 0)) return "the address names no scheme";
  // Schemes ignore case, so "HTTPS" has to compare equal to "https".
  const std::string scheme = lower_ascii(std::string_view(address).substr(0, colon));
  const std::string_view rest = std::string_view(address).substr(colon + 1);
  if (scheme == "mailto") return rest.empty() ? "the mail address is empty" : "";
  if (scheme != "http" && scheme != "https") return "addresses of the kind \"" + scheme + ":\" are not opened";
  if (rest.substr(0, 2) != "//") return "the web address names no host";
  std::string_view authority = rest.substr(2);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // User information before the last @ is not the host and is cut off, then the port: "a:b@c:80"
  // becomes "c:80" and then "c".
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  std::string_view host = authority;
  // An IPv6 host stands in brackets and has colons of its own, so it is cut at the bracket and not
  // at the first colon. A missing closing bracket counts as no host.
  if (!host.empty() && host.front() == '[') {
    const size_t close = host.find(']');
    host = close == std::string_view::npos ? std::string_view() : host.substr(1, close - 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host.empty()) return "the web address names no host";
  return "";
}

// Blocks the calling thread until the opener exits. Each step runs only while reason is empty, and
// why, if given, receives the final reason, empty on success.
bool open_url_with_shell(const std::string& address, std::string* why) {
  std::string& reason = last_open_refusal();
  reason = web_address_refusal(address);
  if (reason.empty()) {
    const CanvasLinkHooks& hooks = canvas_link_hooks();
    // Without a confirm_open hook the answer counts as no, so nothing is opened unless the user
    // can be asked.
    if (!hooks.confirm_open || !hooks.confirm_open(address)) reason = "declined";
  }
  if (reason.empty()) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The opener's chatter stays out of our standard output.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // argv takes pointers to writable characters, so both strings are copied into locals that
    // outlive the spawn.
    std::string program = "xdg-open", argument = address;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // The result is an error number in its own right, not -1 with errno.
    const int spawned = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      reason = "xdg-open could not be started";
    } else {
      int status = 0;
      pid_t waited;
      // A signal can interrupt the wait; giving up then would report a failure and leave the child
      // unreaped.
      do waited = waitpid(pid, &status, 0);
      while (waited < 0 && errno == EINTR);
      // status is meaningful only if waitpid returned this child, hence the order of the tests.
      if (waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) reason = "xdg-open reported a failure";
    }
  }
  if (why) *why = reason;
  return reason.empty();
}

std::string link_tooltip_text(const velo::LinkHit& hit) {
  if (hit.kind == "web") return hit.uri;
  // destPage counts from zero, so 4 reads "Go to page 5".
  if (hit.kind == "goto") return veloui::fill_format(veloui::tr("Go to page %d"), {std::to_string(std::int64_t(hit.destPage) + 1)});
  return {};
}

// With follow_link set, any page or web link counts, even one with an empty address. Otherwise the
// matching shared hook must exist.
bool PdfCanvasController::link_is_followable(const velo::LinkHit& hit) const {
  if (hit.kind != "goto" && hit.kind != "web") return false;
  if (hooks.follow_link) return true;
  if (hit.kind == "web") return bool(canvas_link_hooks().open_url) && !hit.uri.empty();
  return bool(canvas_link_hooks().go_to);
}

velo::LinkHit PdfCanvasController::link_under_point(velo::Point p, bool pressed) {
  velo::Document* d = link_document();
  if (!d) return {};
  velo::LinkHit hit = pressed ? d->linkAtPoint(p.x, p.y) : d->linkAtPointIfRead(p.x, p.y);
  // A link that nothing can follow is treated as no link, so it shows no tooltip and press_link
  // does not take the press.
  if (!hit.found || !link_is_followable(hit)) return {};
  return hit;
}

// Only records the hit; following waits for the release, so a drag that starts on a link can still
// cancel it.
bool PdfCanvasController::press_link(velo::Point p) {
  velo::LinkHit hit = link_under_point(p, true);
  if (!hit.found) return false;
  link_press = LinkPressState{};
  link_press.active = true;
  link_press.press = p;
  link_press.hit = std::move(hit);
  return true;
}

bool PdfCanvasController::drag_link(velo::Point p) {
  if (!link_press.active) return false;
  // More than 2 units on either axis turns the click into a drag, and coming back to the start
  // does not undo that.
  if (std::abs(p.x - link_press.press.x) > 2 || std::abs(p.y - link_press.press.y) > 2) link_press.moved = true;
  return true;
}

bool PdfCanvasController::release_link() {
  if (!link_press.active) return false;
  const LinkPressState press = std::move(link_press);
  // Cleared before the link is followed, so no press is pending while a hook or an alert runs.
  link_press = LinkPressState{};
  if (!press.moved && press.hit.found) {
    // Typed text is stored before the link can lead away from the field.
    commit_field_editor();
    activate_link(press.hit);
  }
  return true;
}

void PdfCanvasController::activate_link(const velo::LinkHit& hit) {
  if (hooks.follow_link) {
    hooks.follow_link(hit);
    return;
  }
  const CanvasLinkHooks& link_hooks = canvas_link_hooks();
  if (hit.kind == "goto") {
    if (link_hooks.go_to) link_hooks.go_to(hit);
    return;
  }
  if (hit.kind != "web") return;
  // An open_url hook of another kind may not set the reason. A "declined" left over from an
  // earlier link would then hide this failure.
  last_open_refusal().clear();
  if (link_hooks.open_url && link_hooks.open_url(hit.uri)) return;
  if (last_open_refusal() == "declined") return;  // the user said no: nothing to report
  // Checks the address again to choose the message: a kind that is not opened, or a system that
  // failed to open it.
  if (!web_address_refusal(hit.uri).empty())
    pdf_alert(veloui::tr("Link cannot be opened"),
              std::string(veloui::tr(kOpenedKinds)) + " " + veloui::fill_format(veloui::tr("This address is not:\n%s"), {hit.uri}));
  else
    pdf_alert(veloui::tr("Link cannot be opened"),
              veloui::fill_format(veloui::tr("The system could not open this address:\n%s"), {hit.uri}));
}

void PdfCanvasController::update_link_tooltip(velo::Point view_point) {
  std::string text;
  if (document() && !stroke.active && !text_dragging) {
    const velo::LinkHit hit = link_under_point(to_doc(view_point));
    if (hit.found) text = link_tooltip_text(hit);
  }
  // The hook is called only when the text changes; an empty text reports that the pointer left the
  // link.
  if (text == last_link_tooltip) return;
  last_link_tooltip = text;
  tooltip_text = text;
  if (hooks.show_tooltip) hooks.show_tooltip(text);
}

// Hands the shell a page index and a position relative to that page. The page is the one under the
// rectangle's x and y, even if the rest reaches onto another.
bool PdfCanvasController::author_link_at(const CanvasRect& rect, bool sized) {
  velo::Document* d = document();
  if (!d) return false;
  const std::int64_t page = d->pageAtPoint(rect.x, rect.y);
  if (page < 0) return false;
  const std::vector<velo::LayoutPage> layout = d->pageLayout();
  if (size_t(page) >= layout.size()) return false;
  // With the page's left edge at 100 in the layout, a rectangle at 130 gets x = 30.
  const double x = rect.x - layout[size_t(page)].x, y = rect.y - layout[size_t(page)].y;
  const CanvasLinkAuthoringHooks& authoring = canvas_link_authoring_hooks();
  // A plain click or a rectangle without an area edits a link at that point instead of creating
  // one.
  if (sized && rect.width > 0 && rect.height > 0)
    return authoring.create_link ? authoring.create_link(page, x, y, rect.width, rect.height) : false;
  return authoring.edit_link ? authoring.edit_link(page, x, y) : false;
}
