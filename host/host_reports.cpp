// The tags palette's structure and catalog edits, the inspection reports and the security
// settings of the working host, each forwarded to one document operation.
#include <optional>

#include "host/document_calls.h"
#include "host/velo_document_host.h"
#include "foundation/translations.h"

namespace veloui {

std::string VeloDocumentHost::tags_json() { return document ? document->tagsJSON() : "{}"; }

std::int64_t VeloDocumentHost::tags_generation() { return document ? document->tagsGeneration : 0; }

std::string VeloDocumentHost::structure_edit_refusal() {
  if (!document) return {};
  const std::optional<std::string> notice = document->structureEditNotice();
  return notice ? tr_string(*notice) : std::string();
}

bool VeloDocumentHost::set_alt_text(const std::string& element, const std::string& text) {
  return document && document->setAltText(text, element);
}

bool VeloDocumentHost::set_document_language(const std::string& language) {
  return document && document->setDocumentLanguage(language);
}

bool VeloDocumentHost::set_display_title(bool show_title) {
  return document && document->setDisplayDocTitle(show_title);
}

std::string VeloDocumentHost::document_info_json() { return document ? document->documentInfoJSON() : "{}"; }

bool VeloDocumentHost::document_info_texts(DocInfoTexts* out) {
  if (!document || !(owner && owner->window)) return DocumentHost::document_info_texts(out);
  // The holders of the document step aside for this read within a frame.
  const std::int64_t key = doccalls::structure_generation(*document);
  // Taken here with the state known: by now a worker may hold the document again, and the fonts
  // report's landing was the one word the palette gets of it.
  if (font_count_key != key) take_fonts_report(key);
  std::string fonts = fonts_json();  // the fonts worker's report of this state, once it landed
  if (info_read && info_read->ready && info_read->generation == key) {
    if (font_count_key != key) return false;  // told when the fonts report lands
    *out = info_read->texts;
    out->fonts = std::move(fonts);
    return true;
  }
  start_info_report(key);
  return false;
}

std::string VeloDocumentHost::security_json() { return document ? document->securityJSON() : "{}"; }

bool VeloDocumentHost::set_security(const std::string& settings) {
  return document && document->setSecurity(settings);
}

std::string VeloDocumentHost::fonts_json() {
  if (!document) return "{}";
  std::int64_t key = -1;
  const bool free = doccalls::structure_generation_now(*document, &key);
  (void)font_count();  // takes the worker's report of this state, or starts one
  if (free && key == font_count_key) return cached_fonts_json;
  // A window is told when the worker's report arrives: its thread never reads the whole report
  // itself (a page of many forms takes seconds), and shows the last state's meanwhile, or none.
  if (owner && owner->window)
    return font_count_known ? cached_fonts_json : std::string("{\"count\":0,\"fonts\":[]}");
  return document->fontsJSON();
}

}  // namespace veloui
