// A long page dictionary read in parts. The pages are listed from the bytes on opening, so QPDF
// parses a page's dictionary the first time anything reads the page: one of tens of thousands
// of annotation references costs it tens of milliseconds in one piece, under whatever lock the
// reader holds. Here its text is copied out (quick), scanned by whoever holds no lock, and made
// into QPDF's objects a part at a time, so a holder can let others in between the parts.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <qpdf/QPDFObjGen.hh>

#include "pdf/model/doc.h"
#include "pdf/model/page_scan.h"

namespace pdfm {

// A page dictionary's text and, once scanned, its entries. Not copyable: the entries point
// into the text.
struct PageDictionaryText {
  int page = -1;
  QPDFObjGen object;
  std::string text;
  ScannedDict dict;
  // The entries that are arrays of references only (a page's /Annots), read from the text.
  std::map<std::string, std::vector<QPDFObjGen>> references;

  PageDictionaryText() = default;
  PageDictionaryText(const PageDictionaryText&) = delete;
  PageDictionaryText& operator=(const PageDictionaryText&) = delete;
};

// Copies the dictionary of `page` of `doc` into `out` when QPDF has not read it yet, it is a
// plain object of the file as opened, and its text is at least `doc.aside_dictionary_bytes`
// long; false (nothing to do) otherwise. Reads `doc`: its holder holds it.
bool page_dictionary_text(Doc& doc, int page, PageDictionaryText* out);

// Scans the copied text: reads nothing of the document, so it runs with the document let go.
// False when QPDF would read the text otherwise than the scan (the page is then left to it).
bool scan_page_dictionary(PageDictionaryText* text);

// Makes the scanned dictionary QPDF's object for the page, `between` asked after each part of
// `kPageDictionaryPart` references (false ends it). The dictionary takes the page's place only
// when complete: ended early, QPDF still reads the page itself. False when ended so; true
// also when the page took its dictionary meanwhile.
inline constexpr std::size_t kPageDictionaryPart = 2048;
bool install_page_dictionary(Doc& doc, const PageDictionaryText& text, const std::function<bool()>& between);

}  // namespace pdfm
