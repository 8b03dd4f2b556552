/*
 * Checks the process-wide registry that hands out ids for callbacks, and the links that carry
 * those ids. Most tests register a lambda, build a link from the returned id, resolve it, and look
 * at what the lambda recorded in captured locals. Releasing the id must turn the same link into a
 * failure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "projection/registry.h"

namespace {

gfx::ImagePtr tiny() {
  // The pixel values are not checked; a resolve succeeds as long as the image is not null.
  const std::uint8_t px[4] = {1, 2, 3, 255};
  return gfx::Image::from_rgba(1, 1, px, 4);
}

}  // namespace

// Ids are process-wide; this test only relies on their order.
TEST(Registry, IdsRiseAndAreNeverReused) {
  const int32_t a = pdfp::register_page_renderer(nullptr);
  const int32_t b = pdfp::register_page_renderer(nullptr);
  const int32_t c = pdfp::register_page_renderer(nullptr);
  EXPECT_GE(a, 1);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, b + 1);
  pdfp::release_page_renderer(b);
  // The freed id is not handed out again: with a, b, c = 1, 2, 3 the next one is 4, not 2.
  EXPECT_EQ(pdfp::register_page_renderer(nullptr), c + 1);
  pdfp::release_page_renderer(123456789);  // unknown ids are ignored
  const int32_t s = pdfp::register_page_picture_source(nullptr);
  EXPECT_GE(s, 1);
}

TEST(Registry, LinkPrefixes) {
  // The prefix alone is enough here, with no id behind it, but both slashes are required.
  EXPECT_TRUE(pdfp::is_page_link("pdfpage://"));
  EXPECT_TRUE(pdfp::is_object_link("pdfobj://1/p0/3"));
  EXPECT_FALSE(pdfp::is_page_link("pdfpage:/"));
  EXPECT_FALSE(pdfp::is_object_link("pdfobj:/"));
  EXPECT_FALSE(pdfp::is_object_link("pdfpage://1/2"));
}

TEST(Registry, ObjectLinksPassTheirKeyOnUnchanged) {
  std::vector<std::pair<std::string, double>> calls;
  const int32_t id = pdfp::register_page_renderer([&](const std::string& key, double scale) {
    calls.emplace_back(key, scale);
    return key == "empty" ? gfx::ImagePtr{} : tiny();
  });
  const std::string prefix = "pdfobj://" + std::to_string(id) + "/";
  EXPECT_TRUE(pdfp::resolve_object_link(prefix + "p2/14", 2.5));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, "p2/14");
  EXPECT_EQ(calls[0].second, 2.5);
  // The key holds slashes itself, so only the first slash after the id separates the two.
  EXPECT_TRUE(pdfp::resolve_object_link(prefix + "p0/f3_0/1", 1));
  EXPECT_EQ(calls.back().first, "p0/f3_0/1");
  // An empty key does not reach the renderer; an empty image resolves to nothing.
  EXPECT_FALSE(pdfp::resolve_object_link(prefix, 1));
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_FALSE(pdfp::resolve_object_link(prefix + "empty", 1));
  EXPECT_FALSE(pdfp::resolve_object_link("pdfobj://" + std::to_string(id), 1));
  pdfp::release_page_renderer(id);
  EXPECT_FALSE(pdfp::resolve_object_link(prefix + "p2/14", 1));
  // Two pictures and the "empty" key make three calls; the link without a slash and the released
  // id never reached the renderer.
  EXPECT_EQ(calls.size(), 3u);
}

TEST(Registry, PageLinks) {
  std::vector<int32_t> pages;
  const int32_t id = pdfp::register_page_picture_source([&](int32_t page, double) {
    pages.push_back(page);
    return tiny();
  });
  EXPECT_TRUE(pdfp::resolve_page_link("pdfpage://" + std::to_string(id) + "/7", 1));
  // Blanks before a number are skipped and reading stops at the first other character, so " 8x"
  // gives page 8.
  EXPECT_TRUE(pdfp::resolve_page_link("pdfpage:// " + std::to_string(id) + "/ 8x", 1));
  EXPECT_EQ(pages, (std::vector<int32_t>{7, 8}));
  EXPECT_FALSE(pdfp::resolve_page_link("pdfpage://", 1));
  EXPECT_FALSE(pdfp::resolve_page_link("pdfpage://" + std::to_string(id), 1));
  EXPECT_FALSE(pdfp::resolve_page_link("pdfpage://abc/1", 1));  // id 0 is never issued
  pdfp::release_page_picture_source(id);
  EXPECT_FALSE(pdfp::resolve_page_link("pdfpage://" + std::to_string(id) + "/7", 1));
}

TEST(Registry, ACallbackMayRegisterWhileItRuns) {
  int32_t inner = 0;
  const int32_t id = pdfp::register_page_renderer([&](const std::string&, double) {
    inner = pdfp::register_page_renderer(nullptr);  // would deadlock under the registry lock
    return tiny();
  });
  EXPECT_TRUE(pdfp::resolve_object_link("pdfobj://" + std::to_string(id) + "/p0/0", 1));
  EXPECT_GT(inner, id);
  // The callback holds `inner` by reference, so it is released before that local goes away.
  pdfp::release_page_renderer(id);
  pdfp::release_page_renderer(inner);
}
