// Library pictures placed through the document host, the date beside them, and the palette
// view's three ways of placing one (into the awaited signing spot, at a page point, the core).
#include "app/signatures/ui/placement.h"

#include <algorithm>
#include <cmath>

#include "host/host_marks.h"
#include "app/signatures/glyph_text.h"
#include "app/signatures/typed.h"
#include "app/signatures/ui/palette.h"
#include "foundation/seams.h"
#include "foundation/translations.h"
#include "pdf/text/platform_font_mgr.h"

namespace veloui {

namespace {

// The face the host's text is measured in, looked up once: fontconfig's answer for "Helvetica"
// when its family is Helvetica or an installed metric twin of it, else none.
gfx::TypefacePtr helvetica_face() {
  // A lookup that finds nothing is kept as well, so a face installed while the program runs is not
  // noticed until it restarts. The matched face's own family name is checked again because a font
  // match may answer with a substitute, whose widths would not suit Helvetica text.
  static const gfx::TypefacePtr face = []() -> gfx::TypefacePtr {
    const std::shared_ptr<pdft::PlatformFontMgr> mgr = signature_font_manager();
    if (!mgr) return nullptr;
    const std::optional<std::string> family = mgr->installed_family("Helvetica");
    if (!family) return nullptr;
    gfx::TypefacePtr found = mgr->match_family_style(*family, pdft::FontStyle::normal());
    if (!found || !mgr->family_satisfies("Helvetica", found->family_name())) return nullptr;
    return found;
  }();
  return face;
}

// Returns nothing, so callers write `return fail(...), false;` to set the reason and refuse in one
// statement. A null `error` is allowed.
void fail(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Adds the opening quotation mark only; each message that uses it starts its translated part with
// the closing one.
std::string quoted(const std::string& name) { return "\u201c" + name; }

}  // namespace

std::string date_failure_message(const std::string& reason) {
  return std::string(tr("The signature was placed, but today's date could not be written into the Date box beside "
                        "it: ")) +
         (reason.empty() ? std::string(tr("the page refused it")) : reason) +
         tr(". The signature itself is on the page.");
}

// Pages count from 0 in the code and from 1 in the text. The number is widened before 1 is added,
// so even the largest int cannot overflow.
std::string page_not_laid_out_message(int page) {
  return fill_format(tr("page %d is not laid out"), {std::to_string(std::int64_t(page) + 1)});
}

std::string picture_file_unreadable_message(const SignatureAsset& asset) {
  return quoted(asset.file) + tr("\u201d could not be read.");
}

std::string picture_unreadable_message(const SignatureAsset& asset) {
  return quoted(asset.name) + tr("\u201d could not be read.");
}

std::string picture_not_placed_message(const SignatureAsset& asset) {
  return quoted(asset.name) + tr("\u201d could not be placed. The document was left unchanged.");
}

std::string spot_too_small_message() { return tr("That signing spot is too small to hold a signature."); }

// The fallback counts bytes, not characters: 10 bytes at size 10 give 55 points, and a character
// of several UTF-8 bytes counts several times.
double date_text_width(const std::string& text, double size) {
  const gfx::TypefacePtr face = helvetica_face();
  if (!face) return double(text.size()) * size * 0.55;
  return plain_run(*face, size, text).advance;
}

// Every check comes before the insertion, so a box that is refused leaves the page untouched.
// `font_size` is set only on success, and `error` is then cleared.
bool write_date_text(DocumentHost& host, const std::string& text, int page, double x, double y, double w, double h,
                     double* font_size, std::string* error) {
  if (!host.has_document()) return fail(error, "no document"), false;
  double ox = 0, oy = 0;
  if (page < 0 || page >= host.page_count() || !host.page_origin(page, &ox, &oy))
    return fail(error, page_not_laid_out_message(page)), false;
  // The inset is 5% of the width on each side but at least 2 points, a floor that applies to boxes
  // narrower than 40. A box 60 wide and 14 high has insets of 3, leaves 54 for the text and starts
  // at size 8.68.
  const double pad = std::max(0.05 * w, 2.0), usable = w - 2 * pad;
  // Written as negated comparisons so that a NaN width or height is refused too.
  if (!(usable > 8) || !(h > 6)) return fail(error, "the Date box is too small to write in"), false;
  double size = std::min(0.62 * h, 11.0);
  while (size > 5 && date_text_width(text, size) > usable) size -= 0.5;
  // The loop can step past the limit: a start of 5.3 that is too wide becomes 4.8, which is
  // refused here. A low box can also start below 5, and then the loop never runs.
  if (size < 5 || date_text_width(text, size) > usable)
    return fail(error, "the Date box is too narrow for a legible date"), false;
  std::string refusal, missing;
  // The page origin turns page coordinates into the layout coordinates the host expects. The
  // height is measured up from the box's bottom edge, 22% of the box but at least 1.5 points, so a
  // box 14 high puts the text 3.08 above its bottom.
  if (!host.insert_text(page, ox + x + pad, oy + y + h - std::max(0.22 * h, 1.5), text, size, &refusal, &missing))
    return fail(error, refusal.empty() ? std::string("the page refused the text") : refusal), false;
  if (font_size) *font_size = size;
  if (error) error->clear();
  return true;
}

// Call this straight after the placement: the merge takes the last two undo steps, and an edit in
// between would be joined with the date instead of the signature. When the date cannot be written
// nothing is merged, and the signature keeps its own step.
bool fill_date_box(DocumentHost& host, int page, double x, double y, double w, double h, std::string* error) {
  if (!write_date_text(host, today_short_date(), page, x, y, w, h, nullptr, error)) return false;
  // The signature and its date go with one undo; a merge that fails leaves two steps.
  host.merge_undo_steps(2, tr("Place Signature"));
  return true;
}

bool host_place_picture(DocumentHost& host, const SignatureAsset& asset, const std::string& bytes, int page,
                        const FitRect& r) {
  return is_pdf_signature(asset) ? host.place_graphic(bytes, page, r.x, r.y, r.width, r.height)
                                 : host.place_image(bytes, page, r.x, r.y, r.width, r.height);
}

// -- The palette view's placements

void SignaturesView::refuse_placement(const std::string& message) {
  // The text is stored even when no alert hook is set, so `last_error` holds the reason either
  // way.
  last_error = message;
  if (const auto& alert = signature_ui_state().alert) alert(tr("Signature not placed"), message);
}

// Shared last stage of both placing routes. The bytes are read before the host is touched, and the
// library is updated only once the host has accepted the picture, so a refusal changes neither the
// remembered signature nor its width.
bool SignaturesView::place_signature(const SignatureAsset& asset, int page, double x, double y, double w, double h,
                                     bool remember_width) {
  std::string bytes;
  if (!library->placement_bytes(asset, &bytes) || bytes.empty())
    return refuse_placement(picture_file_unreadable_message(asset)), false;
  if (!host_place_picture(*document_host(), asset, bytes, page, FitRect{x, y, w, h}))
    return refuse_placement(picture_not_placed_message(asset)), false;
  last_error.clear();
  library->remember_last_used(asset);
  // Only `place_on_spot` asks for this, so the remembered width comes from signing spots and not
  // from free placements.
  if (remember_width) library->set_last_fitted_width(asset, w);
  if (const auto& select = ui_state().select_object_in_rect) select(page, x, y, w, h, false);
  if (const auto& changed_hook = signature_ui_state().document_changed) changed_hook();
  reload();
  return true;
}

// Without an awaited spot or with an unknown id it returns false silently. The refusals before
// `place_signature` show a message but leave the spot waiting and send no notification, so another
// signature can be tried on it.
bool SignaturesView::place_on_spot(const std::string& id) {
  if (spot_page < 0) return false;
  const SignatureAsset* found = library->find(id);
  if (!found) return false;
  // Copied because `place_signature` updates the library and reloads the view, after which the
  // pointer from `find` may no longer hold.
  const SignatureAsset asset = *found;
  DocumentHost& host = *document_host();
  if (host.page_count() == 0) return refuse_placement(tr("Only an open PDF document can hold a placed signature.")), false;
  double nw = 0, nh = 0;
  if (!library->natural_size(asset, &nw, &nh)) return refuse_placement(picture_unreadable_message(asset)), false;
  FitRect fitted;
  if (!fit_signature_in_box(spot_rect[0], spot_rect[1], spot_rect[2], spot_rect[3], nw, nh, asset.defaultWidth, &fitted))
    return refuse_placement(spot_too_small_message()), false;
  const int page = spot_page;
  const bool initials = spot_initials;
  const double box[4] = {spot_rect[0], spot_rect[1], spot_rect[2], spot_rect[3]};
  // The spot is given up before placing because the placement runs outside hooks and a reload,
  // which must not find it still waiting. The copies above restore it if the placement fails, and
  // give the date step its box after the fields are reset.
  spot_page = -1;
  spot_initials = false;
  const bool ok = place_signature(asset, page, fitted.x, fitted.y, fitted.width, fitted.height, true);
  if (!ok) {
    spot_page = page;
    spot_initials = initials;
    std::copy(std::begin(box), std::end(box), spot_rect);
  } else {
    const SignatureUiState& ui = signature_ui_state();
    // The hook's answer wins over the view's own setting when there is one.
    const bool auto_date = ui.auto_date_enabled ? ui.auto_date_enabled() : auto_date_local;
    // Passes the whole signing spot, not the smaller rectangle the picture was fitted to.
    if (auto_date && ui.fill_spot_date) ui.fill_spot_date(page, box[0], box[1], box[2], box[3]);
  }
  // Sent last, so a listener finds the date step finished, or the spot restored after a failure.
  notify_sign_spot_done(ok);
  return ok;
}

bool SignaturesView::place_at_point(const std::string& id, int page, double px, double py) {
  const SignatureAsset* found = library->find(id);
  if (!found) return false;
  const SignatureAsset asset = *found;
  DocumentHost& host = *document_host();
  const int pages = host.page_count();
  if (pages == 0) return refuse_placement(tr("Only an open PDF document can hold a placed signature.")), false;
  // The host is asked only about a page in range; any other index gets an empty size and is
  // refused below.
  const DocumentHost::PageSize size = page >= 0 && page < pages ? host.page_layout(page) : DocumentHost::PageSize{};
  if (page < 0 || page >= pages || !size.valid || !(size.width > 0) || !(size.height > 0))
    return refuse_placement(fill_format(tr("Page %d could not be measured, so there is nowhere to put the signature."),
                                        {std::to_string(std::int64_t(page) + 1)})),
           false;
  double nw = 0, nh = 0;
  if (!library->natural_size(asset, &nw, &nh)) return refuse_placement(picture_unreadable_message(asset)), false;
  FitRect fitted;
  // A width remembered from a signing spot is preferred, so a free placement matches the size last
  // used there.
  const double wanted = asset.lastFittedKnown ? asset.lastFittedWidth : asset.defaultWidth;
  if (!fit_signature_at_point(size.width, size.height, px, py, nw, nh, wanted, &fitted))
    return refuse_placement(picture_not_placed_message(asset)), false;
  return place_signature(asset, page, fitted.x, fitted.y, fitted.width, fitted.height, false);
}

}  // namespace veloui
