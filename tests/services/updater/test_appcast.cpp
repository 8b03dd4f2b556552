// The feed parser, entities, version arithmetic, the choice of item, the package version check
// and the release notes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/updater/appcast.h"

namespace {

using veloupdate::AppcastItem;

// The first item carries its values mostly as child elements, the second as attributes of its
// enclosure, so both spellings are covered. The item inside the comment must not be counted.
const char* const kFeed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>Velomark</title>
    <!-- <item><title>hidden</title><enclosure url="https://h/x.zip"/></item> -->
    <item>
      <title>Velomark 26.15</title>
      <pubDate>Tue, 03 Mar 2026 10:00:00 +0000</pubDate>
      <sparkle:version>18</sparkle:version>
      <sparkle:shortVersionString> 26.15 </sparkle:shortVersionString>
      <sparkle:os>linux</sparkle:os>
      <description><![CDATA[ <ul><li>Faster &amp; smaller</li></ul> ]]></description>
      <enclosure url="https://updates.example/v/update-26.15.zip?x=1&amp;y=2" length=" 123456xyz"
                 type="application/octet-stream" sparkle:arch="x64"
                 sparkle:edSignature='c2ln'/>
    </item>
    <item>
      <title>Velomark 26.16 &lt;beta&gt;</title>
      <enclosure url="https://u/26.16.zip" sparkle:version="19" sparkle:shortVersionString="26.16"
                 sparkle:os="macos"/>
      <sparkle:edSignature>ZWxlbWVudA==</sparkle:edSignature>
      <sparkle:releaseNotesLink>https://u/notes</sparkle:releaseNotesLink>
    </item>
  </channel>
</rss>)";

TEST(Appcast, ReadsAFeedInOrder) {
  std::vector<AppcastItem> items;
  ASSERT_TRUE(veloupdate::parse_appcast(kFeed, items));
  // Two, not three: the commented-out item is gone before the items are looked for.
  ASSERT_EQ(items.size(), 2u);
  const AppcastItem& a = items[0];
  EXPECT_EQ(a.title, "Velomark 26.15");
  EXPECT_EQ(a.version, "18");
  EXPECT_EQ(a.short_version, "26.15");
  EXPECT_EQ(a.os, "linux");
  EXPECT_EQ(a.arch, "x64");
  // Entities in an attribute are decoded, so "&amp;" in the query becomes a plain "&".
  EXPECT_EQ(a.url, "https://updates.example/v/update-26.15.zip?x=1&y=2");
  // Reading " 123456xyz" skips the leading space and stops at the first character that is not a
  // digit.
  EXPECT_EQ(a.length, 123456u);
  EXPECT_EQ(a.type, "application/octet-stream");
  EXPECT_EQ(a.ed_signature, "c2ln");
  EXPECT_EQ(a.pub_date, "Tue, 03 Mar 2026 10:00:00 +0000");
  // CDATA is trimmed at its ends but not decoded, so "&amp;" survives here; release_notes_text
  // decodes it later.
  EXPECT_EQ(a.description, "<ul><li>Faster &amp; smaller</li></ul>");
  const AppcastItem& b = items[1];
  EXPECT_EQ(b.title, "Velomark 26.16 <beta>");
  // This item has no version element, so the value comes from the enclosure's attribute.
  EXPECT_EQ(b.version, "19");
  EXPECT_EQ(b.short_version, "26.16");
  EXPECT_EQ(b.os, "macos");
  // Here the signature is an element beside the enclosure, whereas the first item has it as an
  // attribute.
  EXPECT_EQ(b.ed_signature, "ZWxlbWVudA==");
  EXPECT_EQ(b.length, 0u);
  EXPECT_EQ(b.release_notes_link, "https://u/notes");
}

TEST(Appcast, WhatCountsAsAFeed) {
  struct Case {
    const char* text;
    bool feed;
    std::vector<std::string> titles;
  };
  // A feed needs a channel or an item outside comments. An unclosed comment hides all that follows
  // it, an item without its end tag is dropped while earlier ones stay, and <items> is not taken
  // for <item>.
  const Case cases[] = {
      {"<rss><channel></channel></rss>", true, {}},
      {"hello", false, {}},
      {"", false, {}},
      {"<item><title>A</title></item>", true, {"A"}},
      {"<rss><!-- <channel> --></rss>", false, {}},
      {"<item><title>A</title></item><!-- <item><title>B</title></item>", true, {"A"}},
      {"<!-- x --><item><title>A</title></item><!-- y --><item><title>B</title></item>", true, {"A", "B"}},
      {"<items><item>\n<title>A</title></item></items>", true, {"A"}},
      {"<item><title>A</title></item><item><title>B</title>", true, {"A"}},
      {"<item><title>A</title></item><item", true, {"A"}},
      {"<item attr='1'><title>A</title></item>", true, {"A"}},
  };
  for (const Case& c : cases) {
    // The list starts with one blank item, so the comparison of titles also proves that
    // parse_appcast empties it, even when it returns false.
    std::vector<AppcastItem> items{AppcastItem{}};
    EXPECT_EQ(veloupdate::parse_appcast(c.text, items), c.feed) << c.text;
    std::vector<std::string> titles;
    for (const AppcastItem& i : items) titles.push_back(i.title);
    EXPECT_EQ(titles, c.titles) << c.text;
  }
}

TEST(Appcast, ElementText) {
  struct Case {
    const char* text;
    const char* name;
    const char* want;
  };
  // The name must match whole, the first match wins, and text without an end tag gives "". A CDATA
  // section replaces the text around it, and one that is never closed runs to the end of the
  // element.
  const Case cases[] = {
      {"<title/>", "title", ""},
      {"<title />", "title", ""},
      {"<title>  a &amp; b  </title>", "title", "a & b"},
      {"<title>&#32;x</title>", "title", " x"},  // trimmed before decoding
      {"<titles>no</titles><title>yes</title>", "title", "yes"},
      {"<title>first</title><title>second</title>", "title", "first"},
      {"<title>open", "title", ""},
      {"<title", "title", ""},
      {"<description><![CDATA[ <p>Hi &amp; bye</p> ]]></description>", "description", "<p>Hi &amp; bye</p>"},
      {"<d>before<![CDATA[inside]]>after</d>", "d", "inside"},
      {"<d><![CDATA[ unterminated </d>", "d", "unterminated"},
      {"<d\tkind='x'>v</d>", "d", "v"},
  };
  for (const Case& c : cases) EXPECT_EQ(veloupdate::xml_element_text(c.text, c.name), c.want) << c.text;
}

TEST(Appcast, AttributeValue) {
  struct Case {
    const char* tag;
    const char* name;
    const char* want;
  };
  // A value has to be quoted and its quote closed, and "url" must not match inside "xurl" or
  // "urlx". Unlike element text, the value keeps its outer spaces.
  const Case cases[] = {
      {"<enclosure url=abc>", "url", ""},
      {"<enclosure url = \"a b\">", "url", "a b"},
      {"<enclosure url='a&amp;b'>", "url", "a&b"},
      {"<enclosure xurl=\"no\" url=\"yes\">", "url", "yes"},
      {"<enclosure url=\"unterminated>", "url", ""},
      {"<enclosure urlx=\"no\">", "url", ""},
      {"url=\"start\"", "url", "start"},
      {"<enclosure url=\"  keeps spaces \">", "url", "  keeps spaces "},
  };
  for (const Case& c : cases) EXPECT_EQ(veloupdate::xml_attribute(c.tag, c.name), c.want) << c.tag;
}

TEST(Appcast, ElementWinsOverAttributeAndLengthReadsDigits) {
  std::vector<AppcastItem> items;
  // The first item gives two versions, 20 as an element and 10 as an attribute, and a length too
  // large for 64 bits. The second has a length that does not start with a digit.
  ASSERT_TRUE(
      veloupdate::parse_appcast("<item><sparkle:version>20</sparkle:version>"
                                "<enclosure url='u' sparkle:version='10' length='99999999999999999999999'></item>"
                                "<item><enclosure url='u' length='x1'></item>",
                                items));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].version, "20");
  EXPECT_EQ(items[0].length, UINT64_MAX);  // saturates
  EXPECT_EQ(items[1].length, 0u);
}

TEST(Appcast, Entities) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Numeric references are decoded for ASCII only: 65 and 0x7e are, while 0, 128 and 233 stay as
  // written. Decoding is a single pass, so "&amp;amp;" gives "&amp;" and not "&". An unknown or
  // incomplete entity is copied unchanged.
  const Case cases[] = {
      {"&#x41;&#65;&amp;&foo;&#233;", "AA&&foo;&#233;"},
      {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"a & b", "a & b"},
      {"&;", "&;"},
      {"&#;", "&#;"},
      {"&#0;", "&#0;"},
      {"&#128;", "&#128;"},
      {"&#X7e;", "~"},
      {"&#0000065;", "&#0000065;"},  // the name is longer than seven bytes
      {"&#000065;", "A"},
      {"&amp;amp;", "&amp;"},
      {"&#x10FFFFFFFFFF;", "&#x10FFFFFFFFFF;"},
  };
  for (const Case& c : cases) EXPECT_EQ(veloupdate::decode_entities(c.in), c.out) << c.in;
}

TEST(Appcast, VersionTokens) {
  const std::vector<veloupdate::VersionToken> t = veloupdate::version_tokens("1.10-beta2");
  // Dots and dashes separate tokens and are not kept, and a change between letters and digits
  // starts a new token too, so "beta2" gives two: 1, 10, beta, 2.
  ASSERT_EQ(t.size(), 4u);
  EXPECT_TRUE(t[0].numeric);
  EXPECT_EQ(t[0].number, 1u);
  EXPECT_EQ(t[1].number, 10u);
  EXPECT_FALSE(t[2].numeric);
  EXPECT_EQ(t[2].text, "beta");
  EXPECT_EQ(t[3].number, 2u);
}

TEST(Appcast, CompareVersions) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  // Numbers compare by value, so 10 beats 9, and missing parts count as zero, so 1.2 equals 1.2.0.
  // A text token ranks below a number and below the end of the version, which puts 1.2beta before
  // 1.2.
  const Case cases[] = {
      {"1.10", "1.9", 1}, {"1.2", "1.2.0", 0},   {"1.2.1", "1.2", 1},   {"1.2beta", "1.2", -1}, {"2.0a", "2.0b", -1},
      {"1.2", "1.a", 1},  {"", "", 0},           {"1.0.0.0", "1", 0},   {"abc", "ab", 1},       {"B", "a", -1},
      {"18", "17", 1},    {"26.14", "26.14", 0}, {"1.2.0.1", "1.2", 1}, {"v1", "1", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(veloupdate::compare_versions(c.a, c.b), c.want) << c.a << " vs " << c.b;
    // The swapped call must give the opposite sign, and 0 for equal versions.
    EXPECT_EQ(veloupdate::compare_versions(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

// The default address is a plain .zip and os and arch are empty, so an item is eligible unless a
// case says otherwise. The arguments go into std::string and must not be null.
AppcastItem item(const char* version, const char* short_version, const char* url = "https://u/p.zip",
                 const char* os = "", const char* arch = "") {
  AppcastItem i;
  i.version = version;
  i.short_version = short_version;
  i.url = url;
  i.os = os;
  i.arch = arch;
  return i;
}

TEST(Appcast, NewerThanTheRunningProgram) {
  struct Case {
    AppcastItem item;
    bool newer;
  };
  // Measured against build 17 and version 26.14. A version without a dot is a build number, so
  // "17" is not newer even with a short version of 99.0. A dotted one is a display version, and a
  // short version, if present, is compared in its place.
  const Case cases[] = {
      {item("18", ""), true},         {item("17", "99.0"), false},  // a build number decides alone
      {item("18", "1.0"), true},      {item("26.15", ""), true},   {item("26.14", ""), false},
      {item(" 26.15 ", ""), true},    {item("", ""), false},       {item("", "26.14.1"), true},
      {item("26.13", "26.15"), true},  // the short version is compared
  };
  for (const Case& c : cases)
    EXPECT_EQ(veloupdate::is_newer(c.item, "17", "26.14"), c.newer) << c.item.version << "/" << c.item.short_version;
  // Without a running display version there is nothing to compare a dotted version with, so the
  // answer is no.
  EXPECT_FALSE(veloupdate::is_newer(item("26.15", ""), "17", nullptr));
  EXPECT_TRUE(veloupdate::is_newer(item("18", ""), "", "0.1")) << "without a build number 18 is a display version";
}

TEST(Appcast, PackageKindAndArchitecture) {
  // The ending is matched without regard to case and with the query cut off, so "?x=1" does not
  // hide it.
  AppcastItem a = item("18", "", "https://u/p.MSIXBUNDLE?x=1");
  EXPECT_TRUE(veloupdate::is_msix_bundle(a));
  a = item("18", "", "https://u/p.zip");
  // The declared type is enough by itself, although the address ends in .zip.
  a.type = " Application/vnd.ms-appx.bundle ";
  EXPECT_TRUE(veloupdate::is_msix_bundle(a));
  EXPECT_FALSE(veloupdate::is_msix_bundle(item("18", "", "https://u/p.msixbundle.zip")));
  EXPECT_TRUE(veloupdate::is_msix_bundle(item("18", "", "https://u/p.msixbundle#frag")));

  // An item that names no architecture fits every one, as does "any".
  EXPECT_TRUE(veloupdate::arch_matches(item("1", "", "u", "", ""), "x64"));
  EXPECT_TRUE(veloupdate::arch_matches(item("1", "", "u", "", " ANY "), "x64"));
  EXPECT_TRUE(veloupdate::arch_matches(item("1", "", "u", "", "X64"), "x64"));
  EXPECT_FALSE(veloupdate::arch_matches(item("1", "", "u", "", "arm64"), "x64"));
  // When the running architecture is unknown, an item that names one does not match.
  EXPECT_FALSE(veloupdate::arch_matches(item("1", "", "u", "", "x64"), nullptr));
}

TEST(Appcast, ChoosesTheNewestEligibleItem) {
  struct Case {
    const char* name;
    std::vector<AppcastItem> items;
    int chosen;  // index, -1 for none
  };
  // In the second case builds 20 and 21 are newer, but as soon as one item names an os, those for
  // macos or with no os are out, which leaves 18 at index 1. Where the build numbers differ they
  // decide: 19 with 26.15 beats 18 with 26.20.
  const Case cases[] = {
      {"empty", {}, -1},
      {"only linux items count when one names an os",
       {item("20", "", "https://u/a.zip", "macos"), item("18", "", "https://u/b.zip", "Linux"),
        item("21", "", "https://u/c.zip", "")},
       1},
      {"no os named: all count", {item("18", ""), item("19", "")}, 1},
      {"ties keep the earlier item", {item("18", "26.15"), item("18", "26.15")}, 0},
      {"dotted versions compare as display versions", {item("26.16", ""), item("26.15", "")}, 0},
      {"build numbers compare untrimmed", {item("18", "26.20"), item("19", "26.15")}, 1},
      {"no url", {item("18", "", "")}, -1},
      {"bundles are not chosen", {item("19", "", "https://u/a.msixbundle"), item("18", "")}, 1},
      {"other architecture", {item("19", "", "https://u/a.zip", "", "arm64"), item("18", "")}, 1},
      {"not newer", {item("17", ""), item("26.14", "")}, -1},
  };
  for (const Case& c : cases) {
    const AppcastItem* chosen = veloupdate::select_item(c.items, "17", "26.14", false);
    // The result points into c.items, so the subtraction gives its index; null stands for no
    // choice.
    EXPECT_EQ(chosen ? chosen - c.items.data() : -1, c.chosen) << c.name;
  }
}

TEST(Appcast, PackageVersionMatchesTheItem) {
  struct Case {
    const char* found_version;
    const char* found_build;
    AppcastItem item;
    bool match;
    const char* text;
  };
  // Each number the item states has to match: 26.15 with build 16 fails against build 18, but
  // passes when the item states no build. An item with only a build number accepts any display
  // version.
  const Case cases[] = {
      {"26.14.0", "17", item("", "26.14"), true, "26.14.0"},
      {"26.15", "18", item("18", "26.15"), true, "26.15"},
      {"26.15", "", item("26.15", ""), true, "26.15"},
      {"", "", item("", "26.14"), false, "0.0.0"},
      {"26.13", "16", item("18", "26.15"), false, "26.13"},  // an old signed package offered as new
      {"26.15", "16", item("18", "26.15"), false, "26.15"},  // the build number binds too
      {"26.15", "16", item("", "26.15"), true, "26.15"},
      {"9.9", "18", item("18", ""), true, "9.9"},  // only the build number was promised
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(veloupdate::package_version_matches(c.found_version, c.found_build, c.item, &text), c.match)
        << c.found_version << "/" << c.found_build;
    // The text names the version found in the package, on failure too; with nothing found it reads
    // "0.0.0".
    EXPECT_EQ(text, c.text);
  }
}

TEST(Appcast, ReleaseNotes) {
  struct Case {
    const char* description;
    const char* notes;
  };
  // Tags are removed before entities are decoded, so "&lt;b&gt;" ends up as a visible "<b>". A "<"
  // that is never closed drops the rest, so "x < y" gives "x". Empty paragraphs add no line, and a
  // run of blank lines shrinks to one.
  const Case cases[] = {
      {"", ""},
      {"<ul><li>One</li><li>Two</li></ul>", "\xE2\x80\xA2 One\n\xE2\x80\xA2 Two"},
      {"<p>A</p><p></p><p>B</p>", "A\nB"},
      {"A\n\n\n\nB", "A\n\nB"},
      {"A <b>bold</b> word", "A bold word"},
      {"x < y", "x"},
      {"&lt;b&gt; shown", "<b> shown"},
      {"<P CLASS='x'>Up</P>  <BR/>low", "Up\n\nlow"},
      {"  <h1> Title </h1>\n  body  \n\n\n", "Title\n\nbody"},
      {"a<br>b<br/>c<br />d", "a\nb\nc\nd"},
      {"<div>&#x41;&amp;amp;</div>", "A&amp;"},
  };
  for (const Case& c : cases) {
    AppcastItem i;
    i.description = c.description;
    EXPECT_EQ(veloupdate::release_notes_text(i), c.notes) << c.description;
  }
}

TEST(Appcast, DisplayVersion) {
  // The short version comes first, and the build number is not shown beside it.
  EXPECT_EQ(veloupdate::display_version(item("18", "  26.15 ")), "26.15");
  // A short version of spaces alone counts as missing, so the version is used, trimmed as well.
  EXPECT_EQ(veloupdate::display_version(item(" 26.15\t", "  ")), "26.15");
  EXPECT_EQ(veloupdate::display_version(item("", "")), "");
}

}  // namespace
