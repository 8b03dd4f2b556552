// The three text markup tools: highlight, strike-out and underline toggle their markup over the
// selected page text on release (or at once when the tool is chosen with text selected).
#include "app/canvas/controller/controller.h"
#include "foundation/translations.h"

// Marks the selected text with the kind and colour of the current tool, then drops the selection.
// The titles returned here are untranslated keys that apply_markup translates for its alerts.
std::string PdfCanvasController::markup_tool_title(const std::string& tool) {
  if (tool == "pdfstrikeout") return "Strike Out Text";
  if (tool == "pdfunderline") return "Underline Text";
  return "Highlight Text";
}

// Returns false only when there is no document to mark; true does not mean that something was
// marked. With report false, failures stay silent.
bool PdfCanvasController::apply_markup(bool report) {
  velo::Document* d = markup_document();
  if (!d) return false;
  const std::string tool = current_tool();
  const std::string title = markup_tool_title(tool);
  if (d->hasTextSelection()) {
    // The defaults are the highlight in yellow, which any tool other than the two below gets.
    int kind = 0;
    double r = 1, g = 1, b = 0;
    if (tool == "pdfstrikeout") {
      kind = 1;
      r = 0.85, g = 0.1, b = 0.1;
    } else if (tool == "pdfunderline") {
      kind = 2;
      r = 0.1, g = 0.55, b = 0.15;
    }
    std::optional<std::string> reason;
    // A result of 0 means nothing was marked; the document's own reason is preferred over the
    // general sentence.
    if (d->markSelectedText(kind, r, g, b, &reason) == 0 && report)
      pdf_alert(veloui::fill_format(veloui::tr("%s could not mark this text"), {veloui::tr_string(title)}),
                reason && !reason->empty() ? *reason : veloui::tr("This text cannot be marked."));
  } else if (report) {
    pdf_alert(veloui::fill_format(veloui::tr("%s found no text here"), {veloui::tr_string(title)}),
              veloui::tr("The drag did not cross any of the page's text, so there is nothing to mark. These tools mark "
              "the text the PDF itself carries; text that is only part of a scanned image has to be read first with "
              "Layout \xE2\x96\xB8 Pages \xE2\x96\xB8 Recognize Text (OCR)\xE2\x80\xA6"));
  }
  // Runs after success and failure alike, so the same selection cannot be toggled twice by
  // accident.
  clear_text_selection();
  return true;
}
