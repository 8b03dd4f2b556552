// The feedback palette's texts and state outside the paint: message times in the user's
// locale, status lines, the intro, tooltips, the hit test, the previews and the scroll.
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "foundation/translations.h"
#include "services/feedback/helpers.h"
#include "services/feedback/palette_view.h"

namespace veloui {

namespace {

// The locale whose formats the user reads dates in: LC_ALL, LC_TIME, LANG ("de_DE.UTF-8" gives
// "de_DE"); English for C, POSIX or nothing.
icu::Locale time_locale() {
  // The first variable that is set and not empty decides, in this order. LC_ALL=C therefore gives
  // English even when LANG names German, as the break below leaves the loop.
  for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string name(v);
    name = name.substr(0, name.find_first_of(".@"));
    if (name == "C" || name == "POSIX" || name.empty()) break;
    return icu::Locale(name.c_str());
  }
  return icu::Locale("en", "US");
}

}  // namespace

void FeedbackScroll::clamp() {
  // std::clamp needs its low bound not above its high one, so content shorter than the view gives
  // 0 here instead of a negative limit. Content 900 in a view of 300 scrolls from 0 to 600.
  const double top = std::max(content - view, 0.0);
  offset = std::clamp(offset, 0.0, top);
}

// A positive delta moves towards the top. The result tells whether the offset really moved: from
// offset 10, a delta of 30 gives -20, clamped to 0, and true; the same call again gives false.
bool FeedbackScroll::scroll_by(double delta) {
  const double before = offset;
  offset -= delta;
  clamp();
  return offset != before;
}

std::string feedback_message_time_text(double ts) {
  if (!std::isfinite(ts) || ts < 0 || ts > 4e14) return {};
  const icu::Locale locale = time_locale();
  UErrorCode status = U_ZERO_ERROR;
  // The pattern fixes the order month, day, year whatever the locale, which supplies the month's
  // name. The time below takes the locale's own short form instead.
  icu::SimpleDateFormat date(icu::UnicodeString("MMM d, yyyy"), locale, status);
  std::unique_ptr<icu::DateFormat> time(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
  if (U_FAILURE(status) || !time) return {};
  const UDate when = std::floor(ts);
  icu::UnicodeString text;
  // ICU's format appends to `text`, so the two calls and the comma build one string.
  date.format(when, text);
  text += ", ";
  time->format(when, text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string feedback_status_line(const FeedbackChatMessage& message, const std::string& time_text) {
  std::string line;
  if (message.imageCount > 0) line = std::to_string(message.imageCount) + "\U0001F4CE  ";
  line += time_text;
  line += "  ";
  // Any value of `ok` other than 1 and 0 means no outcome yet; then `queued` decides between the
  // hourglass and the ellipsis. An outcome wins over a queued flag that is still set.
  if (message.ok == 1) line += tr("\u2713 sent");
  else if (message.ok == 0) line += tr("\u2717 failed");
  else if (message.queued) line += tr("\u23F3 queued");
  else line += "\u2026";
  return line;
}

const std::string& feedback_intro_text() {
  static const std::string text =
      tr_count("Found a bug or have an idea? Tell us here \u2014 every report is tracked and reviewed. Drag or paste "
               "screenshots and files (PNG, JPEG, SVG; TIFF/HEIC become PNG). An .ai, .eps or .pdf is sent BOTH as a PNG "
               "preview and as the zipped original, so we get your real file \u2014 up to %d attachment, max 5 MB.",
               "Found a bug or have an idea? Tell us here \u2014 every report is tracked and reviewed. Drag or paste "
               "screenshots and files (PNG, JPEG, SVG; TIFF/HEIC become PNG). An .ai, .eps or .pdf is sent BOTH as a PNG "
               "preview and as the zipped original, so we get your real file \u2014 up to %d attachments, max 5 MB each.",
               (long long)velofeedback::kMaxAttachments);
  return text;
}

void refresh_feedback_previews(FeedbackPaletteView& view, const FeedbackComposer& composer, double scale,
                               FeedbackPaintKit& kit) {
  const int px = std::max(1, int(std::lround(36 * scale)));
  const std::size_t n = composer.attachments.size();
  if (px == view.preview_px && view.previews.size() == n && view.preview_count == n) return;
  view.preview_px = px;
  view.preview_count = n;
  // Slots start as null, so that entries skipped below keep previews[i] in step with
  // attachments[i].
  view.previews.assign(n, nullptr);
  for (std::size_t i = 0; i < n; ++i) {
    const velofeedback::Attachment& a = composer.attachments[i];
    if (a.name.size() > 4 && a.name.compare(a.name.size() - 4, 4, ".zip") == 0) continue;
    view.previews[i] = a.mime == "image/svg+xml" ? kit.render_svg(a.data, px, px) : velofeedback::attachment_thumbnail(a, px);
  }
}

// The pointer leads into view.regions and is good only until that vector changes, as it does when
// the palette is painted again.
const FeedbackHitRegion* feedback_hit_test(const FeedbackPaletteView& view, double x, double y) {
  // Searched backwards because later regions lie above earlier ones. The right and bottom edges
  // are outside: x 10 with width 20 holds 10 up to but not 30, so neighbours that touch never both
  // match.
  for (auto it = view.regions.rbegin(); it != view.regions.rend(); ++it)
    if (it->x <= x && x < it->x + it->width && it->y <= y && y < it->y + it->height) return &*it;
  return nullptr;
}

std::string feedback_tooltip(const FeedbackPaletteView& view, const FeedbackComposer& composer, double x, double y) {
  // The topmost region alone counts: when its kind has no case below, such as the text area, the
  // tooltip is empty even if another region lies beneath.
  const FeedbackHitRegion* r = feedback_hit_test(view, x, y);
  if (!r) return {};
  switch (r->kind) {
    case kHitIntroDismiss: return tr("Dismiss");
    case kHitForumLink: return tr("Open the Velomark community forum in your browser");
    case kHitRetry: return tr("Sending failed \u2014 retry with the same text and attachments");
    case kHitSendTextOnly: return tr("Re-send just the message, without the attachments");
    case kHitRestoreToComposer: return tr("Put this message back in the composer so nothing is lost");
    case kHitAttachButton: return tr("Attach files\u2026");
    case kHitPasteButton: return tr("Paste image (Ctrl+V)");
    case kHitReportAiLink:
      return tr("Report inappropriate AI-generated content \u2014 opens a report form with the most recent AI Console "
                "result already filled in");
    case kHitAttachmentCount:
      // The plural form follows the maximum, not the number in use, since the noun goes with the
      // second number.
      return fill_format(tr_plural("%d of %d attachment used", "%d of %d attachments used", (long long)velofeedback::kMaxAttachments),
                         {std::to_string(composer.attachments.size()), std::to_string(velofeedback::kMaxAttachments)});
    case kHitSendingBadge: {
      const std::size_t n = composer.in_flight.size();
      return tr_count("%d report sending in the background", "%d reports sending in the background", (long long)n);
    }
    case kHitAttachmentChip: {
      // Regions date from the last paint, and the attachments can have changed since; an index
      // that no longer fits gives no tooltip.
      if (r->index < 0 || std::size_t(r->index) >= composer.attachments.size()) return {};
      const velofeedback::Attachment& a = composer.attachments[std::size_t(r->index)];
      std::string tip = a.name + " (" + velofeedback::format_byte_size(a.data.size()) + ")";
      if (!a.note.empty()) tip += " \u2014 " + a.note;
      return tip + tr(" \u2014 click to remove");
    }
  }
  return {};
}

}  // namespace veloui
