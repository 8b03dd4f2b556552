// The SVG source normaliser: entities expanded, style sheets written onto the elements.
#include <gtest/gtest.h>

#include <string>

#include "common/cpu_time.h"
#include "convert/svg_normalize.h"

namespace {

using svgexport::normalize_svg;
using svgexport::NormalizeResult;

// Feeds short SVG sources to normalize_svg and checks the returned text together with its counters
// and warnings. Two rewrites are covered: entities declared in an internal DOCTYPE subset are
// expanded and the DOCTYPE removed, and style rules become attributes on the matching elements
// while the sheet and the class attributes go. Source that needs neither comes back unchanged.
// Each test is a plain call on its own input, so their order does not matter.
TEST(Normalize, NothingToDo) {
  const std::string svg = "<svg><rect class='a' fill='red'/></svg>";
  const NormalizeResult r = normalize_svg(svg);
  EXPECT_EQ(r.text, svg);
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(r.rules_read + r.classes_removed + r.entities_expanded, 0);
  // A DOCTYPE without an internal subset stays.
  const std::string plain = "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\"><svg/>";
  EXPECT_EQ(normalize_svg(plain).text, plain);
}

TEST(Normalize, Entities) {
  const NormalizeResult r = normalize_svg(
      "<?xml version='1.0'?><!DOCTYPE svg [ <!ENTITY ns_svg \"http://www.w3.org/2000/svg\"> <!ENTITY % p 'x'> "
      "<!ENTITY c 'red'> ]><svg xmlns='&ns_svg;'><rect fill='&c;' stroke='&unknown;' x='&amp;'/>&c;"
      "&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;</svg>");
  EXPECT_TRUE(r.doctype_removed);
  EXPECT_TRUE(r.changed);
  // One for ns_svg and two for c, in an attribute and in text. The undeclared names and the
  // predefined &amp; stay as written and are not counted.
  EXPECT_EQ(r.entities_expanded, 3);
  EXPECT_EQ(r.text, "<?xml version='1.0'?><svg xmlns='http://www.w3.org/2000/svg'><rect fill='red' stroke='&unknown;' "
                    "x='&amp;'/>red&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;</svg>");
  // A subset without a usable declaration is still removed.
  const NormalizeResult empty = normalize_svg("<!DOCTYPE svg [ <!ENTITY e SYSTEM \"f\"> ]><svg/>");
  // An external entity (SYSTEM) carries no replacement text, so there is nothing to expand with.
  EXPECT_EQ(empty.text, "<svg/>");
  EXPECT_TRUE(empty.doctype_removed);
}

TEST(Normalize, EntityExpansionIsBounded) {
  // 100 KB used 100,000 times would be 10 GB: refused before any of it is built.
  std::string bomb = "<!DOCTYPE svg [<!ENTITY a \"" + std::string(100000, 'x') + "\">]><svg>";
  // The source grows to about 400 KB, so even 16 times its size is only some 6.4 MB, far below the
  // expansion it asks for.
  for (int i = 0; i < 100000; ++i) bomb += "&a;";
  bomb += "</svg>";
  const double start = testcpu::user_seconds();
  const NormalizeResult r = normalize_svg(bomb);
  EXPECT_LT(testcpu::user_seconds() - start, 1.0 * testcpu::kBuildSlowdown);
  // Refusal is all or nothing: the source comes back whole, DOCTYPE included, with no reference
  // expanded.
  EXPECT_EQ(r.text, bomb);
  EXPECT_FALSE(r.doctype_removed);
  EXPECT_EQ(r.entities_expanded, 0);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0], "entity expansion stopped");
  // Within 16 times the input it is expanded.
  std::string small = "<!DOCTYPE svg [<!ENTITY a \"xxxxxxxxxx\">]><svg>";
  // 50 uses of 10 characters make 500, against a source of about 200 characters and so a limit of
  // about 3,200.
  for (int i = 0; i < 50; ++i) small += "&a;";
  EXPECT_EQ(normalize_svg(small + "</svg>").entities_expanded, 50);
}

TEST(Normalize, StyleRules) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  // New attributes are written in double quotes, while an overwritten one keeps its place and its
  // own quotes. Once a sheet is read, class attributes go even where no rule matched, as on the
  // rect in the descendant case: "g .a" is read as a g that itself has class a. Specificity is
  // settled before order, so #r wins over rect.
  const Case cases[] = {
      {"class rule", "<svg><style>.a { fill: red }</style><rect class=\"a\"/></svg>", "<svg><rect fill=\"red\"/></svg>"},
      {"quoted attribute overwritten, unquoted kept",
       "<svg><style>.a{fill:red;stroke:blue}</style><rect class='a' fill='green' stroke=black/></svg>",
       "<svg><rect fill='red' stroke=black/></svg>"},
      {"id beats type", "<svg><style>rect{fill:blue}#r{fill:red}</style><rect id='r'/></svg>",
       "<svg><rect id='r' fill=\"red\"/></svg>"},
      {"the later rule wins", "<svg><style>.a{fill:blue}.a{fill:red}</style><rect class='a'/></svg>",
       "<svg><rect fill=\"red\"/></svg>"},
      {"inline style wins", "<svg><style>#r{fill:red}</style><rect id='r' style='fill: blue'/></svg>",
       "<svg><rect id='r' style='fill: blue'/></svg>"},
      {"values escaped", "<svg><style>.a{font-family:\"A&B\" 'C'<x>}</style><text class='a'/></svg>",
       "<svg><text font-family=\"&quot;A&amp;B&quot; &apos;C&apos;&lt;x>\"/></svg>"},
      {"other properties dropped", "<svg><style>.a{transform:scale(2);FILL : red}</style><g class='a'/></svg>",
       "<svg><g fill=\"red\"/></svg>"},
      {"CDATA sheet", "<svg><style><![CDATA[ .a{fill:red} ]]></style><rect class='a'/></svg>",
       "<svg><rect fill=\"red\"/></svg>"},
      {"descendant read as one compound", "<svg><style>g .a{fill:red}</style><g class='a'/><rect class='a'/></svg>",
       "<svg><g fill=\"red\"/><rect/></svg>"},
      {"markup inside comments is not an element",
       "<svg><!-- <rect class='a'/> --><style>.a{fill:red}</style><?pi <rect class='a'?></svg>",
       "<svg><!-- <rect class='a'/> --><?pi <rect class='a'?></svg>"},
      {"self-closing style is no sheet", "<svg><style/><rect class='a'/></svg>", "<svg><style/><rect class='a'/></svg>"},
      {"unclosed style removes the rest", "<svg><rect class='a'/><style>.a{fill:red}</svg>", "<svg><rect/>"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_svg(c.in).text, c.out) << c.what;
}

TEST(Normalize, CountsAndWarnings) {
  // Braces are not counted: the media block ends at its first '}', and what follows up to the
  // next '{' ("} .a") is the next rule's selector, whose type "}" matches no element.
  const NormalizeResult r = normalize_svg(
      "<svg><style>@media print { .a{fill:red} } .a{fill:red} a:hover, .b{stroke:blue} * {fill:none} /* c */ .e{}"
      "</style><rect class='a'/><rect class='b c'/></svg>");
  EXPECT_EQ(r.rules_read, 4);     // "} .a", "a:hover, .b", "*", ".e"
  EXPECT_EQ(r.rules_used, 3);     // all but "*"
  // The counters overlap: "a:hover, .b" is a used rule because .b can be applied, yet its a:hover
  // part is also counted as skipped.
  EXPECT_EQ(r.rules_skipped, 3);  // the at-rule, a:hover, *
  EXPECT_EQ(r.classes_removed, 2);
  // Both rects lose their class, but only the second is styled. The rule meant for .a has become
  // "} .a" and matches nothing, so the first rect gets no fill.
  EXPECT_EQ(r.elements_styled, 1);
  EXPECT_EQ(r.attributes_written, 1);
  // Stops the test on a different count, because the three entries are indexed next.
  ASSERT_EQ(r.warnings.size(), 3u);
  EXPECT_EQ(r.warnings[0], "unsupported at-rule skipped: @media print ");
  // The selector list is reported without the space after its comma, while the at-rule above keeps
  // its trailing space.
  EXPECT_EQ(r.warnings[1], "unsupported selector left unapplied: a:hover,.b");
  EXPECT_EQ(r.warnings[2], "unsupported selector left unapplied: *");
  EXPECT_EQ(r.text, "<svg><rect/><rect stroke=\"blue\"/></svg>");
}

}  // namespace
