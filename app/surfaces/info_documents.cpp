/*
 * Builds the help and credits pages as flat lists of InfoBlock, in the order in which they are to
 * be read. help_page and credits_page take everything that varies (menus, tools, product, version,
 * build) as arguments, while help_document and credits_document call them with the live menu, the
 * tool table and the product constants. Both pages collect their blocks in a DocumentBuilder,
 * whose list is moved out at the end. Nothing is kept between calls, so each request builds its
 * page afresh. Fixed prose passes through T() one paragraph at a time; names, keys and licences
 * are added as they come.
 */
#include "app/surfaces/info_documents.h"

#include "app/dialogs/info_hooks.h"
#include "app/surfaces/shortcuts.h"
#include "foundation/translations.h"
#include "foundation/utf.h"

namespace velowin {

namespace {

// The English text is itself the lookup key, so rewording a literal anywhere below also changes
// the key under which its translation is looked up.
std::u16string T(const char16_t* english) { return veloui::tr_wide(english); }

// Blocks appear on the page in the order of the add() calls. `detail` is the second column of a
// kInfoRow, such as the key beside a command, and stays empty for the other kinds used here.
struct DocumentBuilder {
  std::vector<InfoBlock> blocks;
  void add(std::int32_t kind, std::u16string text, std::u16string detail = {}) {
    blocks.emplace_back(kind, std::move(text), std::move(detail));
  }
  void spacer() { add(kInfoSpacer, {}); }
};

// One menu's summary: its first twelve visible items, submenus marked.
void add_menu_summary(DocumentBuilder& d, const MenuSnapshotTop& top) {
  // `counted` runs over every usable item while `labels` stops at twelve; the difference decides
  // on the trailing ellipsis. Fifteen items give twelve labels and ", …", exactly twelve give no
  // ellipsis.
  constexpr std::size_t kShown = 12;
  std::vector<std::u16string> labels;
  std::size_t counted = 0;
  for (const MenuSnapshotItem& item : top.items) {
    // Separators and items without a label are neither listed nor counted, so they can't cause an
    // ellipsis.
    if (item.separator || item.label.empty()) continue;
    ++counted;
    if (labels.size() < kShown) labels.push_back(item.submenu ? item.label + u" \u25B8" : item.label);
  }
  // Leaving before the subheading is added keeps a menu with nothing to list off the page
  // altogether, instead of showing a bare title.
  if (labels.empty()) return;
  std::u16string text;
  for (std::size_t i = 0; i < labels.size(); ++i) text += (i ? u", " : u"") + labels[i];
  if (counted > kShown) text += u", \u2026";
  d.add(kInfoSubheading, top.title);
  d.add(kInfoParagraph, text);
}

// Holds only pointers to string literals, which lets the tables below be constexpr and need no
// construction at run time.
struct Credit {
  const char16_t* project;  // translated unless `project_as_is`
  bool project_as_is;
  const char16_t* licence;  // never translated
  const char16_t* use;      // translated
};

// Each credit becomes two blocks, a row with project and licence and then a paragraph on its use.
// The heading is translated here, but the intro must arrive ready translated, because some callers
// join the product name to it.
void add_credits(DocumentBuilder& d, const char16_t* heading, std::u16string intro, const Credit* credits, std::size_t n) {
  d.add(kInfoHeading, T(heading));
  d.add(kInfoParagraph, std::move(intro));
  for (std::size_t i = 0; i < n; ++i) {
    const Credit& c = credits[i];
    // The licence goes in untouched by T(), whatever the table puts there; `project_as_is` decides
    // the same for the project name.
    d.add(kInfoRow, c.project_as_is ? std::u16string(c.project) : T(c.project), c.licence);
    d.add(kInfoParagraph, T(c.use));
  }
  d.spacer();
}

}  // namespace

// Depends only on its arguments and the translation lookup, so the page can be built from any menu
// snapshot and tool list, not just the live ones.
std::vector<InfoBlock> help_page(const std::vector<MenuSnapshotTop>& menus, const ToolList& tools,
                                 const std::u16string& product, const std::u16string& version,
                                 const std::u16string& build) {
  DocumentBuilder d;
  d.add(kInfoTitle, product + T(u" Help"));
  // The line is left out only when version and build are both empty. With "2.1" and "340" the
  // English text reads "Version 2.1 (build 340)".
  if (!version.empty() || !build.empty()) d.add(kInfoParagraph, T(u"Version ") + version + T(u" (build ") + build + u")");
  d.spacer();

  d.add(kInfoHeading, T(u"Getting Started"));
  // Neighbouring literals are joined into one string before T() sees them, so the whole paragraph
  // is a single translation key. The space at the end of a piece belongs to the text: without it
  // two words would run together.
  d.add(kInfoParagraph,
        T(u"Velomark is a PDF editor whose own vector engine draws the pages on the processor. File \u25B8 Open "
          u"opens a document, File \u25B8 Save "
          u"writes it back to disk; File also holds the import/export commands (PDF, PNG, TIFF, JPEG and Word out), "
          u"Share and printing."));
  d.add(kInfoParagraph,
        T(u"You work on the canvas of the document window. The tools live in the header at the top of the window, "
          u"which has two rows: the title row carries the menus and the section picker (Annotate, Edit, Fill & Sign, "
          u"Export and Zoom), and the toolbar row below it shows the tools of the section you picked. Tools that have "
          u"a letter can also be chosen from the keyboard while the canvas has the focus. The page list, annotations, "
          u"bookmarks, tags, signatures and the document properties are palettes, shown or hidden from the Window "
          u"menu."));
  // The number of languages and their names are plain text here, not read from the translation
  // tables, so adding a language means editing this paragraph too. Each name stands in its own
  // language, which lets readers find theirs whatever the interface language is.
  d.add(kInfoParagraph,
        T(u"The interface speaks twelve languages: English, Deutsch, Espa\u00F1ol, Fran\u00E7ais, Italiano, "
          u"Nederlands, Portugu\u00EAs (Brasil), \u0420\u0443\u0441\u0441\u043A\u0438\u0439, \u65E5\u672C\u8A9E, "
          u"\uD55C\uAD6D\uC5B4, \u7B80\u4F53\u4E2D\u6587 and \u7E41\u9AD4\u4E2D\u6587. It follows the system "
          u"language by default; File \u25B8 Preferences\u2026 \u25B8 General, under Language, chooses one. Menus, "
          u"the header and the palettes change at once; windows that are already open use the new language the next "
          u"time you start the app. Keyboard shortcuts never change."));
  d.spacer();

  d.add(kInfoHeading, T(u"Tools"));
  d.add(kInfoParagraph,
        T(u"The tools, in order. The letter is the tool's shortcut: press it while the canvas has the keyboard focus "
          u"(tools without a letter are chosen from the header)."));
  // Names and letters are shown as passed in, without a lookup here. A tool with an empty letter
  // gets a dash, so its second column isn't blank.
  for (const auto& [name, letter] : tools) d.add(kInfoRow, name, letter.empty() ? std::u16string(u"\u2014") : letter);
  d.spacer();

  d.add(kInfoHeading, T(u"Keyboard Shortcuts"));
  d.add(kInfoParagraph,
        T(u"Every command in the menu bar that carries a key equivalent, grouped by its menu. This list is read from "
          u"the menus themselves, so it always matches this build."));
  // Built from the same `menus` argument as the Menus section below, so the two sections of one
  // page can't disagree about the menu bar.
  for (const ShortcutGroup& g : shortcut_groups(menus)) {
    d.add(kInfoSubheading, g.title);
    for (const auto& [action, keys] : g.rows) d.add(kInfoRow, action, keys);
  }
  d.spacer();

  d.add(kInfoHeading, T(u"Menus"));
  d.add(kInfoParagraph, T(u"What each menu of the menu bar contains (submenus are marked with \u25B8)."));
  for (const MenuSnapshotTop& top : menus) add_menu_summary(d, top);
  d.spacer();

  d.add(kInfoHeading, T(u"AI Console"));
  // Unlike the shortcut list above, the keys in this section and the next (F7, Ctrl+Alt+F) are
  // written into the prose. Changing such a shortcut means changing the text as well.
  d.add(kInfoParagraph,
        T(u"Window \u25B8 AI Console (F7) opens a chat where you describe a shape to create or an edit to make, and "
          u"the AI draws it into the document. Ctrl+Z undoes anything it adds."));
  d.add(kInfoBullet,
        T(u"A \u201CReport AI content\u201D button sits in the bar at the top of the AI Console and stays visible "
          u"while you scroll, while the AI is working and when the console is empty. Use it for AI-generated content "
          u"that is offensive, unsafe, misleading or otherwise inappropriate: it opens the Send Feedback form with the "
          u"prompt, the engine, the model and the most recent result already filled in, for you to read, add what is "
          u"wrong and send. When nothing has been generated yet the form still opens, says so, and you describe what "
          u"you are reporting."));
  d.add(kInfoBullet,
        T(u"Every result the AI produces also carries a \u201CReport this result\u201D link underneath it. Use that "
          u"one when the conversation holds several results and you want to say which of them you are reporting."));
  d.add(kInfoBullet,
        T(u"The Feedback palette (Window \u25B8 Feedback, Ctrl+Alt+F) has the same \u201CReport AI content\u201D "
          u"button above the message box, so you can report a result without opening the AI Console at all."));
  d.spacer();

  d.add(kInfoHeading, T(u"Sending Feedback"));
  // The "three ways" are the three bullets that follow; adding or removing one changes the count
  // in this sentence.
  d.add(kInfoParagraph,
        T(u"Found a bug, or something behaves differently from what you expected? There are three ways to tell us, "
          u"and they all reach the same place:"));
  // \U0001F4AC lies outside the Basic Multilingual Plane, so in this UTF-16 literal it takes two
  // code units; code that cuts or counts the text by char16_t has to keep the pair together.
  d.add(kInfoBullet,
        T(u"The \U0001F4AC button at the bottom-left of the canvas opens the Feedback palette \u2014 a chat where you "
          u"can type a message, paste an image with Ctrl+V, drag a file in from the file manager or pick one with the "
          u"file button."));
  d.add(kInfoBullet,
        T(u"Window \u25B8 Feedback (Ctrl+Alt+F) opens that same palette without leaving the keyboard. Enter sends, "
          u"Shift+Enter starts a new line."));
  d.add(kInfoBullet, T(u"Help \u25B8 Send Feedback\u2026 opens a one-shot form: a message plus any screenshots you paste into it."));
  // Tells users what a report contains and what happens offline. It is fixed text, so a change to
  // what the feedback code sends or keeps has to be carried over here by hand.
  d.add(kInfoParagraph,
        T(u"Reports are sent to the project's feedback service. Only the app version, the system version, your "
          u"message and the images you attached yourself are sent \u2014 never the contents of your document. If you "
          u"are offline the report is kept on disk and sent automatically as soon as the connection is back."));
  d.spacer();
  // `blocks` is a member of a local object, which a plain return would copy; the explicit move
  // hands the list over without copying its strings.
  return std::move(d.blocks);
}

std::vector<InfoBlock> credits_page(const std::u16string& product, const std::u16string& version,
                                    const std::u16string& build) {
  DocumentBuilder d;
  d.add(kInfoTitle, T(u"Credits"));
  if (!version.empty() || !build.empty()) d.add(kInfoParagraph, product + u" " + version + u" (build " + build + u")");
  // The product name is added outside T(), so the translation key stays the same whatever the
  // product is called. The space before the name is part of the key.
  d.add(kInfoParagraph, T(u"Open source libraries behind ") + product + u".");
  d.add(kInfoParagraph,
        T(u"This page credits the libraries, upstream projects, platform frameworks and support packages used by ") +
            product + T(u" and its companion tooling."));
  d.spacer();

  // The entries appear on the page in table order. std::size in the call below takes the length
  // from the table, so adding a library needs only a new entry here.
  static constexpr Credit kCore[] = {
      {u"QPDF 11", true, u"Apache-2.0", u"The PDF object layer under the engine: reading, repairing, writing and encrypting PDF files."},
      {u"Cairo 1.16 and pixman", true, u"LGPL-2.1 or MPL-1.1; MIT",
       u"The drawing layer every page, picture, palette and export is painted through, and the PDF surface of the exports."},
      {u"FreeType", true, u"FreeType License (BSD-style)", u"Font files opened and their glyphs rasterised for pages and the interface."},
      {u"HarfBuzz", true, u"MIT", u"Text shaping for the scene's text and the text the editor writes into pages."},
      {u"ICU", true, u"Unicode License", u"Line breaking, bidirectional text and case mapping."},
      {u"Fontconfig", true, u"MIT-style", u"Installed fonts found for the font names that PDF files ask for."},
      {u"Qt 6 Widgets", true, u"LGPL-3.0", u"The window, its menus, dialogs, palettes and information windows on X11."},
  };
  add_credits(d, u"Core Components",
              T(u"The application combines a native Linux shell with its own PDF engine, a retained SVG scene with its "
                u"renderer, and helper services."),
              kCore, std::size(kCore));

  // For these entries the licence column also carries authors or a plain note such as "Historical
  // influence". It is shown untranslated like the other licences, while the longer text goes
  // through T().
  static constexpr Credit kInspirations[] = {
      {u"Paper.js", true, u"MIT \u2014 J\u00FCrg Lehni and Jonathan Puckey",
       u"Recognized as an influence for approachable vector scripting, a clean scene graph, path-first geometry and "
       u"creative-code workflows that make complex vector operations feel expressive."},
      {u"Scriptographer", true, u"Historical influence",
       u"Recognized as an inspiration for scriptable illustration workflows, visual programming experiments and the "
       u"idea that designers should be able to automate and generate editable vector artwork inside a familiar "
       u"drawing environment."},
  };
  // The intro starts with the product name, so the translated part begins with a space; a
  // translation that drops it would glue the name to the next word.
  add_credits(d, u"Inspirations",
              product + T(u" also acknowledges projects that shaped how vector scripting, geometry APIs and creative "
                          u"coding can feel in a design tool. They are inspirations, not runtime dependencies."),
              kInspirations, std::size(kInspirations));

  // Broader than its name: besides the image codecs it lists compression, XML, Word packages and
  // text recognition, in line with the heading it is shown under.
  static constexpr Credit kImages[] = {
      {u"Little CMS 2", true, u"MIT", u"Colour management: ICC profiles, CMYK output and separations."},
      {u"libjpeg-turbo", true, u"IJG License and BSD-3-Clause", u"JPEG images read from pages and written by the exports."},
      {u"libpng", true, u"libpng License", u"PNG images: thumbnails, exports and placed pictures."},
      {u"libtiff", true, u"libtiff License (BSD-like)", u"TIFF encoding for File \u25B8 Export TIFF and TIFF images placed on pages."},
      {u"libwebp", true, u"BSD-3-Clause", u"WebP images placed on pages."},
      {u"GIFLIB", true, u"MIT", u"GIF images placed on pages."},
      {u"OpenJPEG", true, u"BSD-2-Clause", u"JPEG 2000 images in PDF files."},
      {u"zlib", true, u"zlib License", u"Deflate and inflate for the FlateDecode streams of PDF files."},
      {u"Expat", true, u"MIT", u"XML read from Word packages and SVG drawings."},
      {u"libzip", true, u"BSD-3-Clause", u"Word packages read and written, and feedback attachments zipped."},
      {u"Tesseract and Leptonica", true, u"Apache-2.0; BSD-2-Clause", u"Text recognition of scanned pages."},
  };
  add_credits(d, u"Native, Trace and Render",
              T(u"Native libraries provide the image codecs, colour management, compression and text recognition used "
                u"by the application."),
              kImages, std::size(kImages));

  // Not every entry here is a library the application runs on: the last one is the client with
  // which the tests drive the MCP server.
  static constexpr Credit kServices[] = {
      {u"OpenSSL 3", true, u"Apache-2.0",
       u"Digital signatures, certificates, the sealed settings and the Ed25519 check of update packages."},
      {u"libcurl", true, u"curl License (MIT-style)", u"HTTPS requests of the updater, the feedback service and the AI assistant."},
      {u"@modelcontextprotocol/sdk", true, u"MIT \u2014 MCP client",
       u"The official MCP client the tests drive the built-in MCP server with."},
  };
  add_credits(d, u"Automation and Services",
              T(u"The companion tooling lets AI clients and local scripts drive the editor, while the feedback service "
                u"powers error reports and user feedback."),
              kServices, std::size(kServices));

  // This section has a heading and prose but no table of projects, so it is added block by block
  // instead of through add_credits, and needs its own spacer at the end.
  d.add(kInfoHeading, T(u"Platform"));
  d.add(kInfoParagraph,
        product + T(u" is built on Linux platform interfaces including X11 through Qt, fontconfig, the desktop "
                    u"portals and CUPS, with every library taken from Debian's packages."));
  d.spacer();

  d.add(kInfoHeading, T(u"License Note"));
  d.add(kInfoParagraph,
        T(u"This page is an attribution index. It does not replace the full licence texts: each project's own licence "
          u"file and its upstream package remain the source of record."));
  d.add(kInfoParagraph,
        T(u"The full licence text of every library this build uses is installed with its Debian package, in the "
          u"package's copyright file:"));
  // A path pattern, the same in every language, so it skips T(). Readers put a package name in
  // place of <package>.
  d.add(kInfoParagraph, u"/usr/share/doc/<package>/copyright");
  d.add(kInfoParagraph,
        T(u"Velomark is the property of its makers. The names of the other projects on this page belong to their "
          u"owners."));
  d.spacer();
  return std::move(d.blocks);
}

// Keeps the order of the shortcut table, which the help page presents as the order of the tools.
// An empty key is passed on as it is, and help_page turns it into a dash.
ToolList canvas_tool_list() {
  ToolList out;
  for (const ToolShortcutRow& row : tool_shortcut_rows()) out.emplace_back(row.label, row.key);
  return out;
}

// The menu is read at the time of the call, so a page built earlier doesn't follow later menu
// changes; call again for a current one. The product constants are UTF-8 and are decoded because
// the blocks hold UTF-16 text.
std::vector<InfoBlock> help_document() {
  return help_page(live_menu(), canvas_tool_list(), velo::utf8_decode_to_utf16(kProductName),
                   velo::utf8_decode_to_utf16(kProductVersion), velo::utf8_decode_to_utf16(kProductBuild));
}

// Needs neither menus nor tools: apart from the product name, version and build, the credits come
// entirely from the tables and prose above.
std::vector<InfoBlock> credits_document() {
  return credits_page(velo::utf8_decode_to_utf16(kProductName), velo::utf8_decode_to_utf16(kProductVersion),
                      velo::utf8_decode_to_utf16(kProductBuild));
}

}  // namespace velowin
