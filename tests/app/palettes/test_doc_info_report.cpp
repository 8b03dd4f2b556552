// The document-info report: formats (in the C locale whatever the process locale), entries,
// sections, the copy text, the palette's row layout and the dialog spec.
#include <gtest/gtest.h>

#include <clocale>
#include <cctype>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "app/palettes/doc_info_palette.h"
#include "app/palettes/swatches_palette.h"
#include "app/palettes/kit.h"
#include "foundation/clipboard.h"
#include "foundation/json.h"
#include "foundation/translations.h"
#include "platform/gfx/surface.h"
#include "tests/host/host_fixture.h"

using namespace veloui;

namespace {

const char* kInfo =
    R"({"ok":true,"version":"1.7","headerVersion":"1.4","catalogVersion":"1.7","pageCount":5,"scannedPages":5,)"
    R"("sizes":[{"w":612,"h":792,"cropW":0,"cropH":0,"rotate":0,"count":4,"firstPage":1},)"
    R"({"w":841.89,"h":595.28,"cropW":500,"cropH":400,"rotate":90,"count":1,"firstPage":5}],)"
    R"("fileSize":1048576,"objects":42,"linearized":true,"pdfa":"","xmp":false,"outline":true,"attachments":false,)"
    R"("meta":[{"key":"Title","value":"T"},{"key":"CreationDate","value":"D:2020"}],)"
    R"("fonts":[{"name":"ABCDEF+Arial","family":"Arial","subtype":"/TrueType","embedded":false,"pages":1},)"
    R"({"name":"Helv","subtype":"/Type1","embedded":true,"subset":true,"programKind":"FontFile3","pages":5}],)"
    R"("fontsNotEmbedded":1,"colorSpaces":[{"family":"ICCBased","components":3,"pages":2}],)"
    R"("images":{"count":0},"transparency":{"any":false},)"
    R"("signatures":{"count":1,"fields":[{"signer":"Ann","page":2,"coveredBytes":0,"coversWholeFile":false}]}})";

struct LocaleGuard {
  std::string saved;
  LocaleGuard() {
    const char* now = std::setlocale(LC_NUMERIC, nullptr);
    saved = now ? now : "C";
    // A locale that writes decimal commas, when the machine has one.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "it_IT.UTF-8"})
      if (std::setlocale(LC_NUMERIC, name)) break;
  }
  ~LocaleGuard() { std::setlocale(LC_NUMERIC, saved.c_str()); }
};

}  // namespace

TEST(DocInfoReport, FormatsInTheCLocale) {
  LocaleGuard comma;
  EXPECT_EQ(format_points(612), "612");
  EXPECT_EQ(format_points(841.89), "841.89");
  EXPECT_EQ(format_points(0.5), "0.50");
  EXPECT_EQ(format_page_size(612, 792, 0, 0, 0), "612 \xC3\x97 792 pt  (215.9 \xC3\x97 279.4 mm)");
  EXPECT_EQ(format_page_size(612, 792, 500, 0, 90), "500 \xC3\x97 792 pt  (176.4 \xC3\x97 279.4 mm), rotated 90\xC2\xB0");
  EXPECT_EQ(format_file_size(1024), "1 KB");
  EXPECT_EQ(format_file_size(1023), "1023 bytes");
  EXPECT_EQ(format_file_size(1048576), "1.0 MB");
  EXPECT_EQ(font_kind_name("/Type0"), "Type 0 (composite)");
  EXPECT_EQ(font_kind_name("/Foo"), "Foo");
  EXPECT_EQ(cid_font_kind_name("/CIDFontType2"), "CIDFontType2 (TrueType)");
}

TEST(DocInfoReport, EntriesSectionsAndCopyText) {
  DocInfoModel m;
  m.has_document = m.loaded = true;
  m.build(kInfo, R"({"fonts":[{"requested":"Arial","resolved":"Liberation Sans"}]})",
          R"([{"name":"Cyan","process":true},{"name":"PANTONE 185 C","process":false}])",
          R"({"encrypted":true,"method":"AES-256","requiresOpenPassword":true,"allowCopy":false})", "");
  ASSERT_FALSE(m.document.empty());
  EXPECT_EQ(m.document[0].value, "PDF 1.7");
  EXPECT_NE(m.document[0].note.find("says 1.4"), std::string::npos);
  EXPECT_EQ(m.document[2].label, "Page Size 1");
  EXPECT_EQ(m.document[2].value, "612 \xC3\x97 792 pt  (215.9 \xC3\x97 279.4 mm)  \xE2\x80\x94 4 pages, from page 1");
  EXPECT_EQ(m.document[3].note, "Crop box 500 \xC3\x97 400 pt on a media box of 841.89 \xC3\x97 595.28 pt.");
  ASSERT_EQ(m.fonts.size(), 2u);
  EXPECT_TRUE(m.fonts[0].substituted);
  EXPECT_EQ(m.fonts[0].shown_as, "Liberation Sans");
  EXPECT_EQ(m.fonts[1].detail, "Type 1 \xC2\xB7 FontFile3");
  EXPECT_EQ(m.spot_inks, (std::vector<std::string>{"PANTONE 185 C"}));
  EXPECT_EQ(m.summary, "5 pages \xC2\xB7 2 fonts, 1 NOT embedded.");
  EXPECT_TRUE(m.scan_note.empty());
  const auto sections = doc_info_sections(m);
  ASSERT_GE(sections.size(), 5u);
  EXPECT_EQ(sections[1].title, "SECURITY");
  EXPECT_EQ(sections[1].entries[0].value, "Yes (AES-256)");
  EXPECT_EQ(sections[1].entries[2].value, "not allowed");
  EXPECT_EQ(sections[1].entries.back().value, "Requires a password to open");
  const std::string text = doc_info_text(m);
  EXPECT_EQ(text.substr(0, 9), "DOCUMENT\n");
  EXPECT_NE(text.find("  Pages: 5\n"), std::string::npos);
  EXPECT_NE(text.find("  Requires a password to open\n"), std::string::npos);
  EXPECT_NE(text.find("  Signed By: Ann \xE2\x80\x94 page 2\n"), std::string::npos);
  EXPECT_NE(text.find("  Tagged PDF: \xE2\x80\x94\n"), std::string::npos);
  EXPECT_TRUE(m.copy_to_clipboard());
  EXPECT_EQ(velo::clipboard_read_text().value_or(""), text);
  // A coveredBytes of 0 is present: the first-bytes sentence.
  bool found = false;
  for (const DocInfoEntry& e : m.document)
    if (e.label == "Signed By") found = e.note.find("covers the first 0 of 1048576 bytes") != std::string::npos;
  EXPECT_TRUE(found);
}

TEST(DocInfoReport, EmptyReportsAndTheDialog) {
  DocInfoModel m;
  EXPECT_EQ(m.status_text(), "No open document.");
  m.has_document = true;
  m.loaded = true;
  m.build(R"({"ok":false})", "", "", "", "");
  EXPECT_EQ(m.status_text(), "This document has no properties to show.");
  velowin::DlgSpec spec = document_info_spec(m, true);
  ASSERT_EQ(spec.fields.size(), 1u);
  m.build(R"({"ok":true,"pageCount":5})", "", "", R"({"encrypted":false})", "");
  EXPECT_EQ(m.scan_note, "Only the first 0 of 5 pages were examined.");
  spec = document_info_spec(m, false);
  bool edit = false, copy = false;
  for (const velowin::DlgField& f : spec.fields) {
    if (f.id == "docinfo_edit") edit = !f.enabled;
    if (f.id == "docinfo_copy") copy = f.enabled;
  }
  EXPECT_TRUE(edit);
  EXPECT_TRUE(copy);
  // The palette's rows: a 320-wide palette puts values at 122 and wraps them at 190.
  m.layout_rows(320);
  ASSERT_FALSE(m.rows.empty());
  EXPECT_TRUE(m.has_edit_button);
  EXPECT_EQ(m.edit_button[0], 268);
}

// In the user's language the palette's status, footer, labels and permissions are the
// catalogue's, and an entry's label that is too long for its column wraps within it (the row as
// tall as its taller side): no label's ink reaches the value column at x 122; the Edit button
// widens to its word. English keeps one line per label and the 44-wide button.
TEST(DocInfoReport, ShownTextsAreTheLanguagesAndLabelsWrapWithinTheirColumn) {
  struct Case {
    const char* language;
    const char* reading;
    const char* footer_start;
    const char* long_label;  // "Fast Web View"
    std::size_t long_label_lines;
    const char* printing;
  };
  const Case cases[] = {
      {"en", "Reading this document\u2019s properties\u2026", "Colour spaces are the ones", "Fast Web View", 1, "Printing"},
      {"it", "Lettura delle propriet\u00e0 di questo documento\u2026", "Gli spazi colore sono", "Visualizzazione web veloce", 2,
       "Stampa"},
      {"ru", "\u0427\u0442\u0435\u043d\u0438\u0435 \u0441\u0432\u043e\u0439\u0441\u0442\u0432 \u044d\u0442\u043e\u0433\u043e "
             "\u0434\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u0430\u2026",
       "\u0423\u0447\u0438\u0442\u044b\u0432\u0430\u044e\u0442\u0441\u044f", "\u0411\u044b\u0441\u0442\u0440\u044b\u0439 "
       "\u043f\u0440\u043e\u0441\u043c\u043e\u0442\u0440 \u0432 \u0418\u043d\u0442\u0435\u0440\u043d\u0435\u0442\u0435", 2,
       "\u041f\u0435\u0447\u0430\u0442\u044c"},
      {"ja", "\u3053\u306e\u6587\u66f8\u306e\u30d7\u30ed\u30d1\u30c6\u30a3\u3092\u8aad\u307f\u8fbc\u3093\u3067\u3044\u307e"
             "\u3059\u2026",
       "\u30ab\u30e9\u30fc\u30b9\u30da\u30fc\u30b9\u306f", "Web \u8868\u793a\u7528\u306b\u6700\u9069\u5316", 1,
       "\u5370\u5237"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    set_ui_language(c.language);
    DocInfoModel m;
    m.has_document = true;
    EXPECT_EQ(m.status_text(), c.reading);
    m.loaded = true;
    m.build(kInfo, "", "", R"({"encrypted":true,"method":"AES-256","requiresOpenPassword":true})", "");
    EXPECT_EQ(m.footer_note().rfind(c.footer_start, 0), 0u) << m.footer_note();
    const double W = 320, H = 900;
    auto surface = gfx::RasterSurface::make(int(W), int(H));
    m.draw(surface->canvas(), 1, false, W, H);
    const double D = m.view_height(H);
    bool long_label_seen = false, printing_seen = false;
    for (const DocInfoRow& r : m.rows) {
      if (r.kind == 3 && r.label == c.printing) printing_seen = true;
      if (r.kind != 2) continue;
      SCOPED_TRACE(r.label);
      ASSERT_FALSE(r.label_lines.empty());
      EXPECT_GE(r.height, double(r.label_lines.size()) * 13 + 4) << "the row is shorter than its label";
      std::string joined;
      for (const std::string& line : r.label_lines) {
        EXPECT_LE(measure_text(line, 10, 1), 108.0) << line;
        joined += line;
      }
      std::string bare = r.label;
      std::erase(bare, ' ');
      std::erase(joined, ' ');
      EXPECT_EQ(joined, bare) << "the wrapped label lost text";
      if (std::string(c.language) == "en") {
        EXPECT_EQ(r.label_lines.size(), 1u);
      }
      if (r.label == c.long_label) {
        long_label_seen = true;
        EXPECT_EQ(r.label_lines.size(), c.long_label_lines);
      }
      // The gap before the value column holds no ink in the row's band.
      if (r.y + r.height > D) continue;
      int ink = 0;
      for (int y = int(r.y); y < int(r.y + r.height); ++y)
        for (int x = 117; x <= 120; ++x)
          if ((surface->rgba_at(x, y) & 0xFF) > 40) ++ink;
      EXPECT_EQ(ink, 0) << "the label runs into the value column";
    }
    EXPECT_TRUE(long_label_seen);
    EXPECT_TRUE(printing_seen);
    // The Edit button holds its word, 8 in from the right edge; 44 wide in English.
    ASSERT_TRUE(m.has_edit_button);
    EXPECT_LE(measure_text(tr("Edit\u2026"), 10, 1) + 8, m.edit_button[2]);
    EXPECT_EQ(m.edit_button[0] + m.edit_button[2], W - 8);
    if (std::string(c.language) == "en") {
      EXPECT_EQ(m.edit_button[2], 44);
    }
  }
  set_ui_language("en");
}

namespace {

// A report touching every joined text: two page sizes (one cropped and turned), a header
// version the catalog raises, forms, three signatures of each coverage, images, transparency,
// fonts of every embedding state and colour spaces.
std::string sentences_info(int pages, int scanned, int signatures) {
  return std::string(R"({"ok":true,"version":"1.7","headerVersion":"1.4","catalogVersion":"1.7","pageCount":)") +
         std::to_string(pages) + R"(,"scannedPages":)" + std::to_string(scanned) +
         R"(,"sizes":[{"w":612,"h":792,"cropW":0,"cropH":0,"rotate":0,"count":4,"firstPage":1},)"
         R"({"w":841.89,"h":595.28,"cropW":500,"cropH":400,"rotate":90,"count":21,"firstPage":5}],"croppedPages":1,)"
         R"("fileSize":1048576,"objects":42,"linearized":true,"tagged":true,"pdfa":"2","outputIntents":["sRGB"],)"
         R"("xmp":true,"outline":true,"attachments":true,"acroForm":true,)"
         R"("meta":[{"key":"CreationDate","value":"2020-01-02 10:00:00 UTC"}],)"
         R"("fonts":[{"name":"ABCDEF+Arial","family":"Arial","subtype":"/TrueType","embedded":false,"pages":2},)"
         R"({"name":"Helv","subtype":"/Type1","embedded":true,"subset":true,"programKind":"FontFile3","pages":5},)"
         R"({"name":"Zapf","subtype":"/Type1","embedded":false,"pages":1},)"
         R"({"name":"T3","subtype":"/Type3","type3":true,"pages":21}],"fontsNotEmbedded":2,)"
         R"("colorSpaces":[{"family":"ICCBased","components":3,"pages":2},{"family":"Indexed","components":1,)"
         R"("pages":1,"fromImage":true}],)"
         R"("images":{"count":3,"spaces":["DeviceRGB"],"bpc":[8,1],"filters":["/DCTDecode"],"withAlpha":1,)"
         R"("stencilMasks":1,"maxPixels":21},)"
         R"("transparency":{"any":true,"pageGroups":1,"softMasks":1,"constantAlpha":1,"blendModes":["/Multiply"]},)"
         R"("signatures":{"count":)" +
         std::to_string(signatures) +
         R"(,"documentLevel":true,"fields":[)"
         R"({"signer":"Ann","date":"2020-01-02","page":2,"field":"Sig1","reason":"Approval","coveredBytes":900},)"
         R"({"signer":"Bob","page":3,"coveredBytes":2000000,"beyondEndOfFile":true},)"
         R"({"signer":"Cy","coveredBytes":1048576,"coversWholeFile":true}]}})";
}

std::string sentences_forms(int fields) {
  std::string list;
  for (int i = 0; i < fields; ++i) list += std::string(i ? "," : "") + (i ? R"({"fillable":true})" : R"({"fillable":false})");
  return R"({"acroForm":true,"fields":[)" + list + "]}";
}

DocInfoModel sentences_report(int pages, int scanned, int signatures, int fields) {
  DocInfoModel m;
  m.has_document = m.loaded = true;
  m.build(sentences_info(pages, scanned, signatures), R"({"fonts":[{"requested":"Arial","resolved":"Liberation Sans"}]})",
          R"([{"name":"PANTONE 185 C","process":false}])", R"({"encrypted":true,"method":"AES-256"})",
          sentences_forms(fields));
  return m;
}

// Every text the report shows or copies.
std::vector<std::string> report_texts(const DocInfoModel& m) {
  std::vector<std::string> out{m.summary, m.scan_note, m.footer_note(), doc_info_text(m)};
  for (const DocInfoSection& s : doc_info_sections(m)) {
    out.push_back(s.title);
    for (const DocInfoEntry& e : s.entries) out.insert(out.end(), {e.label, e.value, e.note});
  }
  for (const DocInfoFont& f : m.fonts) out.insert(out.end(), {font_description(f), font_tooltip(f)});
  for (const DocInfoColourSpace& c : m.colour_spaces)
    out.insert(out.end(), {colour_space_description(c), colour_space_tooltip(c)});
  return out;
}

const DocInfoEntry* entry_labelled(const std::vector<DocInfoEntry>& entries, const std::string& label) {
  for (const DocInfoEntry& e : entries)
    if (e.label == label) return &e;
  return nullptr;
}

}  // namespace

// In every language each line of the report is one sentence of the catalogue with its values in
// place: no English word of the report's own is left in another language's, no placeholder is
// left unfilled, a count takes the language's form for 1, 2, 5 and 21, and section titles are
// capitals in every script.
TEST(DocInfoReport, EachLineIsTheLanguagesOwnSentence) {
  // Words of the English report that no other language writes, but for the ones a language
  // shares with English ("page" in French, "byte" in German, "file" in Italian ...).
  const std::set<std::string> english = {
      "all",      "after",    "as",      "bit",       "box",      "byte",       "bytes",   "catalog",  "changed",
      "comp",     "component", "components", "covers", "crop",    "declared",   "document", "embedded", "end",
      "examined", "exact",    "field",   "fields",    "file",     "fillable",   "first",   "font",     "fonts",
      "from",     "header",   "image",   "images",    "level",    "match",      "media",   "named",    "no",
      "not",      "of",       "only",    "page",      "pages",    "part",       "past",    "pixels",   "raises",
      "reason",   "rotated",  "says",    "shown",     "signature", "signatures", "signed", "size",     "subset",
      "system",   "the",      "unsigned", "updated",  "were",     "yes"};
  struct Case {
    const char* language;
    std::set<std::string> shared;  // English words the language writes too
    std::vector<std::string> pages;  // the count of pages for 1, 2, 5 and 21
    const char* document_title;      // the copy text's first section title
  };
  const Case cases[] = {
      {"de", {"bit", "byte", "bytes", "system"}, {"1 Seite", "2 Seiten", "5 Seiten", "21 Seiten"}, "DOKUMENT"},
      {"es", {"byte", "bytes", "comp", "no"}, {"1 p\u00e1gina", "2 p\u00e1ginas", "5 p\u00e1ginas", "21 p\u00e1ginas"},
       "DOCUMENTO"},
      {"fr", {"comp", "document", "image", "images", "page", "pages", "pixels", "signature", "signatures"},
       {"1 page", "2 pages", "5 pages", "21 pages"}, "DOCUMENT"},
      {"it", {"bit", "byte", "comp", "file"}, {"1 pagina", "2 pagine", "5 pagine", "21 pagine"}, "DOCUMENTO"},
      {"nl", {"byte", "bytes", "comp", "component", "document", "of", "pixels", "subset"},
       {"1 pagina", "2 pagina's", "5 pagina's", "21 pagina's"}, "DOCUMENT"},
      {"pt_BR", {"as", "byte", "bytes", "comp", "no", "pixels"},
       {"1 p\u00e1gina", "2 p\u00e1ginas", "5 p\u00e1ginas", "21 p\u00e1ginas"}, "DOCUMENTO"},
      {"ru", {},
       {"1 \u0441\u0442\u0440\u0430\u043d\u0438\u0446\u0430", "2 \u0441\u0442\u0440\u0430\u043d\u0438\u0446\u044b",
        "5 \u0441\u0442\u0440\u0430\u043d\u0438\u0446", "21 \u0441\u0442\u0440\u0430\u043d\u0438\u0446\u0430"},
       "\u0414\u041e\u041a\u0423\u041c\u0415\u041d\u0422"},
      {"ja", {}, {"1 \u30da\u30fc\u30b8", "2 \u30da\u30fc\u30b8", "5 \u30da\u30fc\u30b8", "21 \u30da\u30fc\u30b8"},
       "\u6587\u66f8"},
      {"ko", {}, {"1\ud398\uc774\uc9c0", "2\ud398\uc774\uc9c0", "5\ud398\uc774\uc9c0", "21\ud398\uc774\uc9c0"},
       "\ubb38\uc11c"},
      {"zh-Hans", {}, {"1 \u9875", "2 \u9875", "5 \u9875", "21 \u9875"}, "\u6587\u6863"},
      {"zh-Hant", {}, {"1 \u9801", "2 \u9801", "5 \u9801", "21 \u9801"}, "\u6587\u4ef6"},
  };
  const int counts[4] = {1, 2, 5, 21};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    set_ui_language(c.language == std::string("pt_BR") ? "pt-BR" : c.language);
    ASSERT_NE(active_ui_language(), "en");
    const DocInfoModel m = sentences_report(5, 3, 3, 2);
    for (const std::string& text : report_texts(m)) {
      SCOPED_TRACE(text);
      for (const char* blank : {"%s", "%d", "%.", "%%"}) EXPECT_EQ(text.find(blank), std::string::npos) << blank;
      std::string word;
      for (std::size_t i = 0; i <= text.size(); ++i) {
        const char ch = i < text.size() ? text[i] : ' ';
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
          word += char(ch | 0x20);
          continue;
        }
        // A word glued to a letter of another script is part of that language's word.
        const bool glued = (unsigned char)ch >= 0x80;
        if (!glued && english.count(word) && !c.shared.count(word)) {
          ADD_FAILURE() << "English word \"" << word << "\"";
        }
        if (glued) {
          while (i + 1 < text.size() && (((unsigned char)text[i + 1] >= 0x80) || std::isalpha((unsigned char)text[i + 1]))) ++i;
        }
        word.clear();
      }
    }
    // The values stand in their sentences.
    EXPECT_NE(m.document[0].note.find("1.4"), std::string::npos);
    EXPECT_NE(m.document[0].note.find("1.7"), std::string::npos);
    EXPECT_NE(m.document[0].note.find("%PDF"), std::string::npos);
    const std::string size1 = m.document[2].value, size2 = m.document[3].value;
    EXPECT_EQ(size1.rfind("612 \u00d7 792 ", 0), 0u) << size1;
    EXPECT_NE(size1.find("215.9 \u00d7 279.4 "), std::string::npos) << size1;
    EXPECT_NE(size1.find(" 4"), std::string::npos) << size1;
    EXPECT_NE(size2.find("90\u00b0"), std::string::npos) << size2;
    EXPECT_NE(size2.find("21"), std::string::npos) << size2;
    EXPECT_NE(size2.find("5"), std::string::npos) << size2;
    for (const char* v : {"500", "400", "841.89", "595.28"}) EXPECT_NE(m.document[3].note.find(v), std::string::npos) << v;
    // Section titles in capitals, whatever the script.
    const std::string copy = doc_info_text(m);
    EXPECT_EQ(copy.rfind(std::string(c.document_title) + "\n", 0), 0u) << copy.substr(0, 40);
    for (const DocInfoSection& s : doc_info_sections(m)) {
      if (!s.entries.empty()) {
        EXPECT_NE(copy.find(upper_text(s.title) + "\n"), std::string::npos) << s.title;
      }
    }
    // Counts take the language's form.
    for (int k = 0; k < 4; ++k) {
      const DocInfoModel n = sentences_report(counts[k], counts[k], counts[k], counts[k]);
      EXPECT_EQ(n.summary.rfind(c.pages[k] + " ", 0), 0u) << n.summary;
    }
  }
  set_ui_language("en");
}

// Russian has three forms: the count's last digits choose, for pages, fields, signatures, bytes
// and pixels alike; the header is in Cyrillic capitals.
TEST(DocInfoReport, RussianCountsTakeTheirFormsAndTitlesTheirCapitals) {
  set_ui_language("ru");
  struct Case {
    int n;
    const char* scan_note;  // the first 0 of n pages
    const char* fields;     // n fields, n - 1 fillable
    const char* signatures;
  };
  const Case cases[] = {
      {1, "\u041f\u0440\u043e\u0432\u0435\u0440\u0435\u043d\u044b \u0442\u043e\u043b\u044c\u043a\u043e \u043f\u0435\u0440\u0432"
          "\u044b\u0435 0 \u0438\u0437 1 \u0441\u0442\u0440\u0430\u043d\u0438\u0446\u044b.",
       "1 \u043f\u043e\u043b\u0435, \u0437\u0430\u043f\u043e\u043b\u043d\u044f\u0435\u043c\u044b\u0445: 0",
       "1 \u043f\u043e\u0434\u043f\u0438\u0441\u044c \u2014 \u0443\u0440\u043e\u0432\u0435\u043d\u044c "
       "\u0434\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u0430"},
      {2, "\u041f\u0440\u043e\u0432\u0435\u0440\u0435\u043d\u044b \u0442\u043e\u043b\u044c\u043a\u043e \u043f\u0435\u0440\u0432"
          "\u044b\u0435 0 \u0438\u0437 2 \u0441\u0442\u0440\u0430\u043d\u0438\u0446.",
       "2 \u043f\u043e\u043b\u044f, \u0437\u0430\u043f\u043e\u043b\u043d\u044f\u0435\u043c\u044b\u0445: 1",
       "2 \u043f\u043e\u0434\u043f\u0438\u0441\u0438 \u2014 \u0443\u0440\u043e\u0432\u0435\u043d\u044c "
       "\u0434\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u0430"},
      {5, "\u041f\u0440\u043e\u0432\u0435\u0440\u0435\u043d\u044b \u0442\u043e\u043b\u044c\u043a\u043e \u043f\u0435\u0440\u0432"
          "\u044b\u0435 0 \u0438\u0437 5 \u0441\u0442\u0440\u0430\u043d\u0438\u0446.",
       "5 \u043f\u043e\u043b\u0435\u0439, \u0437\u0430\u043f\u043e\u043b\u043d\u044f\u0435\u043c\u044b\u0445: 4",
       "5 \u043f\u043e\u0434\u043f\u0438\u0441\u0435\u0439 \u2014 \u0443\u0440\u043e\u0432\u0435\u043d\u044c "
       "\u0434\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u0430"},
      {21, "\u041f\u0440\u043e\u0432\u0435\u0440\u0435\u043d\u044b \u0442\u043e\u043b\u044c\u043a\u043e \u043f\u0435\u0440\u0432"
           "\u044b\u0435 0 \u0438\u0437 21 \u0441\u0442\u0440\u0430\u043d\u0438\u0446\u044b.",
       "21 \u043f\u043e\u043b\u0435, \u0437\u0430\u043f\u043e\u043b\u043d\u044f\u0435\u043c\u044b\u0445: 20",
       "21 \u043f\u043e\u0434\u043f\u0438\u0441\u044c \u2014 \u0443\u0440\u043e\u0432\u0435\u043d\u044c "
       "\u0434\u043e\u043a\u0443\u043c\u0435\u043d\u0442\u0430"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const DocInfoModel m = sentences_report(c.n, 0, c.n, c.n);
    EXPECT_EQ(m.scan_note, c.scan_note);
    const DocInfoEntry* fields = entry_labelled(m.document, tr("Form Fields"));
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(fields->value, c.fields);
    const DocInfoEntry* signatures = entry_labelled(m.document, tr("Digital Signatures"));
    ASSERT_NE(signatures, nullptr);
    EXPECT_EQ(signatures->value, c.signatures);
  }
  const DocInfoModel m = sentences_report(5, 3, 3, 2);
  // 4 of 21 pages, 21 pixels, a 2000000-byte-long range past a 1048576-byte file.
  EXPECT_EQ(m.document[3].value,
            "500 \u00d7 400 \u043f\u0442  (176.4 \u00d7 141.1 \u043c\u043c), \u043f\u043e\u0432\u0451\u0440\u043d\u0443"
            "\u0442\u043e \u043d\u0430 90\u00b0  \u2014 21 \u0441\u0442\u0440\u0430\u043d\u0438\u0446\u0430, \u043d\u0430"
            "\u0447\u0438\u043d\u0430\u044f \u0441\u043e \u0441\u0442\u0440\u0430\u043d\u0438\u0446\u044b 5")
      << m.document[3].value;
  const DocInfoEntry* largest = entry_labelled(m.images, tr("Largest Image"));
  ASSERT_NE(largest, nullptr);
  EXPECT_EQ(largest->value, "21 \u043f\u0438\u043a\u0441\u0435\u043b\u044c");
  EXPECT_EQ(m.summary, "5 \u0441\u0442\u0440\u0430\u043d\u0438\u0446 \u00b7 4 \u0448\u0440\u0438\u0444\u0442\u0430, "
                       "\u041d\u0415 \u0432\u0441\u0442\u0440\u043e\u0435\u043d\u043e: 2.");
  const std::string copy = doc_info_text(m);
  for (const char* title : {"\u0414\u041e\u041a\u0423\u041c\u0415\u041d\u0422\n",
                            "\u041c\u0415\u0422\u0410\u0414\u0410\u041d\u041d\u042b\u0415\n",
                            "\u0418\u0417\u041e\u0411\u0420\u0410\u0416\u0415\u041d\u0418\u042f \u0418 "
                            "\u041f\u0420\u041e\u0417\u0420\u0410\u0427\u041d\u041e\u0421\u0422\u042c\n"})
    EXPECT_NE(copy.find(title), std::string::npos) << title;
  EXPECT_EQ(upper_text("\u0428\u0440\u0438\u0444\u0442\u044b"), "\u0428\u0420\u0418\u0424\u0422\u042b");
  set_ui_language("en");
}

// A window's palette never makes the report on the window's thread: its reload shows the
// reading state (or the last state's report) while a worker makes it, and once it landed the
// report of the present state, equal to the one made in one piece.
using DocInfoHost = hosttest::HostTest;

TEST_F(DocInfoHost, AWindowsDocumentInfoIsMadeOnAWorker) {
  hosttest::RecordingOwner recorder;
  std::shared_ptr<HostOwner> owner = recorder.hooks();
  owner->window = true;
  VeloDocumentHost host(owner);
  std::string err;
  ASSERT_TRUE(host.open_file(file("info.pdf", hosttest::numbered_pages(3)), &err)) << err;
  hosttest::settle(host);
  set_document_host_provider([&host] { return static_cast<DocumentHost*>(&host); });
  const auto in_one_piece = [&host] {
    velo::Document& doc = *host.document_for_tools();
    DocInfoModel whole;
    whole.build(doc.documentInfoJSON(), host.fonts_json(), doc.documentInksJSON(), doc.securityJSON(),
                doc.formsJSON().value_or(std::string()));
    return doc_info_text(whole);
  };
  DocInfoModel model;
  model.reload(true);
  EXPECT_FALSE(model.has_data) << "the report was made on the window's thread";
  EXPECT_EQ(model.status_text(), "Reading this document\u2019s properties\u2026");
  EXPECT_TRUE(doc_info_sections(model).empty()) << "a report shown before it was read";
  EXPECT_GE(host.running_jobs(), 1u);
  hosttest::settle(host);
  EXPECT_GE(recorder.posted, 1) << "the window is told when the report lands";
  model.reload(false);
  ASSERT_TRUE(model.has_data);
  const std::string opened = doc_info_text(model);
  EXPECT_EQ(opened, in_one_piece());
  EXPECT_EQ(opened.find("rotated"), std::string::npos) << opened;

  ASSERT_TRUE(host.rotate_pages({0, 1, 2}, 90));
  model.reload(false);
  EXPECT_EQ(doc_info_text(model), opened) << "the last state's report stands meanwhile";
  EXPECT_GE(host.running_jobs(), 1u) << "the report of the edited state was made on the window's thread";
  hosttest::settle(host);
  model.reload(false);
  EXPECT_EQ(doc_info_text(model), in_one_piece());
  EXPECT_NE(doc_info_text(model).find("rotated 90"), std::string::npos) << doc_info_text(model);
  set_document_host_provider({});
}

namespace {

std::string swatch_names(const SwatchesPalette& palette) {
  std::string out;
  for (const Swatch& s : palette.swatches) out += s.name + ";";
  return out;
}

// Another thread holds the document from construction (once it has it) to destruction, as a
// worker's report or page read does.
class DocumentHeld {
 public:
  explicit DocumentHeld(velo::Document& doc) {
    std::promise<void> held;
    std::future<void> taken = held.get_future();
    holder_ = std::thread([&doc, &held, go = release_.get_future()]() mutable {
      doc.withPdfDoc([&](pdfm::Doc&) {
        held.set_value();
        go.wait();
      });
    });
    taken.wait();
  }
  ~DocumentHeld() {
    release_.set_value();
    holder_.join();
  }

 private:
  std::promise<void> release_;
  std::thread holder_;
};

}  // namespace

// The swatches list the document's inks from a census a window's host reads on a worker (a file
// of many objects takes most of a second): the first read shows none, and the palette, told when
// the census lands, lists them then.
TEST_F(DocInfoHost, AWindowsSwatchesReadTheDocumentsInksOnAWorker) {
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(hosttest::window_hooks(recorder));
  ASSERT_TRUE(open_spot_inks_as_the_document_host(host));
  const auto names = swatch_names;
  SwatchesPalette palette;
  palette.visible = true;
  palette.reload(true);
  EXPECT_EQ(names(palette).find("SpotA"), std::string::npos) << "the census was made on the window's thread";
  EXPECT_GE(host.running_jobs(), 1u);
  hosttest::settle(host);
  EXPECT_GE(recorder.posted, 1) << "the window is told when the census lands";
  palette.reload(false);
  EXPECT_NE(names(palette).find("SpotA"), std::string::npos) << names(palette);
  EXPECT_EQ(host.running_jobs(), 0u) << "the census of this state was read again";
  set_document_host_provider({});
}

// The swatches' banner tells the document's colour model, which a window's host reads on a worker
// too: asked while a worker holds the document, the palette takes no lock (it would wait here for
// the holder), says the model is being read and lists no swatch, none being the document's yet;
// the model and list that land are those a reading of the whole document gives; after an edit
// the last ones stay shown until the edited state's land.
TEST_F(DocInfoHost, AWindowsSwatchesReadTheColourModelOnAWorker) {
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(hosttest::window_hooks(recorder));
  ASSERT_TRUE(open_spot_inks_as_the_document_host(host));
  velo::Document& doc = *host.document_for_tools();
  const std::string model = doc.documentColorModel().value_or(std::string());
  ASSERT_FALSE(model.empty());
  const auto banner = [](SwatchesPalette& p) {
    velowin::JsonValue v;
    if (!velowin::json_parse(p.dump_content(), &v, nullptr)) return std::string("(no dump)");
    const velowin::JsonValue* b = velowin::json_find_member(v, "banner");
    return b ? b->text : std::string("(no banner)");
  };
  SwatchesPalette palette;
  palette.visible = true;
  {
    const DocumentHeld held(doc);
    palette.reload(true);
    EXPECT_TRUE(palette.loaded_inks_pending);
    EXPECT_EQ(banner(palette), tr("Reading this document\xE2\x80\x99s colour space\xE2\x80\xA6"));
    EXPECT_EQ(swatch_names(palette), "") << "swatches listed before the document's own were read";
  }
  hosttest::settle(host);
  palette.reload(false);
  EXPECT_FALSE(palette.loaded_inks_pending);
  EXPECT_EQ(palette.doc_space, model);
  const std::string shown = banner(palette);
  EXPECT_NE(shown, tr("Reading this document\xE2\x80\x99s colour space\xE2\x80\xA6"));
  const std::string listed = swatch_names(palette);
  std::string whole;
  for (const Swatch& s : document_swatches(doc.documentInksJSON(), model)) whole += s.name + ";";
  EXPECT_EQ(listed, whole) << "the list is not the one the whole document's reading gives";

  ASSERT_TRUE(host.rotate_pages({0}, 90));
  {
    const DocumentHeld held(doc);
    palette.reload(false);
    EXPECT_TRUE(palette.loaded_inks_pending);
    EXPECT_EQ(palette.doc_space, model) << "the last model was not kept while the edited state's is read";
    EXPECT_EQ(banner(palette), shown);
    EXPECT_EQ(swatch_names(palette), listed) << "the last list was not kept while the edited state's is read";
  }
  hosttest::settle(host);
  palette.reload(false);
  EXPECT_FALSE(palette.loaded_inks_pending);
  EXPECT_EQ(palette.doc_space, model);
  EXPECT_EQ(host.running_jobs(), 0u);

  // Another document opened in the same window: nothing of the first one stands for it.
  std::string error;
  ASSERT_TRUE(host.open_file(file("again.pdf", hosttest::spot_ink_pdf()), &error)) << error;
  {
    const DocumentHeld held(*host.document_for_tools());
    palette.reload(false);
    EXPECT_EQ(banner(palette), tr("Reading this document\xE2\x80\x99s colour space\xE2\x80\xA6"));
    EXPECT_EQ(swatch_names(palette), "") << "the first document's swatches stood for the second's";
  }
  hosttest::settle(host);
  palette.reload(false);
  EXPECT_EQ(swatch_names(palette), listed);
  set_document_host_provider({});
}

// The document-info read and the swatches' census walk the inks of one state once between them,
// whichever asks first and also when both ask at once; an edit makes one walk more.
TEST_F(DocInfoHost, OneInkWalkOfAStateServesTheSwatchesAndTheDocumentInfo) {
  enum Order { kSwatchesFirst, kInfoFirst, kBoth };
  for (const Order order : {kSwatchesFirst, kInfoFirst, kBoth}) {
    SCOPED_TRACE(order);
    hosttest::RecordingOwner recorder;
    VeloDocumentHost host(hosttest::window_hooks(recorder));
    ASSERT_TRUE(open_spot_inks_as_the_document_host(host));
    const std::int64_t before = host.ink_walks();
    SwatchesPalette palette;
    palette.visible = true;
    DocInfoModel model;
    if (order != kInfoFirst) palette.reload(true);
    if (order == kSwatchesFirst) hosttest::settle(host);
    model.reload(true);
    if (order == kInfoFirst) {
      hosttest::settle(host);
      palette.reload(true);
    }
    hosttest::settle(host);
    palette.reload(false);
    model.reload(false);
    ASSERT_TRUE(model.has_data);
    EXPECT_EQ(model.spot_inks, (std::vector<std::string>{"SpotA"}));
    EXPECT_NE(swatch_names(palette).find("SpotA"), std::string::npos) << swatch_names(palette);
    EXPECT_EQ(host.ink_walks() - before, 1) << "the inks of one state were walked twice";
    {
      // Asked while a worker holds the document: the census of this state still serves.
      const DocumentHeld held(*host.document_for_tools());
      EXPECT_NE(host.document_inks_json().find("SpotA"), std::string::npos);
      EXPECT_FALSE(host.document_inks_pending());
    }
    hosttest::settle(host);
    EXPECT_EQ(host.ink_walks() - before, 1) << "asked while the document was held, the inks were walked again";

    ASSERT_TRUE(host.rotate_pages({0}, 90));
    palette.reload(false);
    model.reload(false);
    hosttest::settle(host);
    palette.reload(false);
    model.reload(false);
    EXPECT_EQ(host.ink_walks() - before, 2);
    set_document_host_provider({});
  }
}

// The fonts report's landing is the one word a window gets of it: when the refresh it asks for
// finds a worker holding the document, the report is taken all the same (here the lock stays
// held, as the page making of a long book keeps it), and the badge counts what pdffonts lists.
// After an edit, that count stands until the edited state's report lands.
TEST_F(DocInfoHost, AFontsReportThatLandsWhileAWorkerHoldsTheDocumentIsTakenAndItsCountStandsThroughAnEdit) {
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(hosttest::window_hooks(recorder));
  std::string err;
  const std::string path = file("fonts.pdf", hosttest::numbered_pages(3));
  ASSERT_TRUE(host.open_file(path, &err)) << err;
  hosttest::settle(host);
  EXPECT_EQ(host.font_count(), 0) << "the fonts were read on the window's thread";
  const int told = recorder.posted;
  hosttest::settle(host);
  ASSERT_GT(recorder.posted, told) << "the window was not told the report landed";
  std::istringstream listed(testshell::capture("pdffonts " + testshell::q(path)));
  int fonts = 0;
  for (std::string line; std::getline(listed, line);) fonts += line.size() > 0 && line[0] != '-' && line.rfind("name", 0) != 0;
  ASSERT_GT(fonts, 0);
  {
    const DocumentHeld held(*host.document_for_tools());
    EXPECT_EQ(host.font_count(), fonts) << "the landed report waited for the document to be free";
    EXPECT_NE(host.fonts_json().find("\"count\":" + std::to_string(fonts)), std::string::npos) << host.fonts_json();
  }
  // An edit's state is read again on a worker; meanwhile the badge keeps the last count rather
  // than vanishing until a long book's pages have all been read.
  ASSERT_TRUE(host.rotate_pages({0}, 90));
  EXPECT_EQ(host.font_count(), fonts) << "the badge went while the edited state's fonts were read";
  EXPECT_GE(host.running_jobs(), 1u) << "the edited state's fonts were not read again";
  hosttest::settle(host);
  EXPECT_EQ(host.font_count(), fonts);
  set_document_host_provider({});
}
