// The picker shown while a window's host reads the document's inks on a worker: it offers none
// of the document's colours and says they are being read, then lists the document's colours once
// the census lands and the window, told of it, reloads its palettes, not only from its next
// opening.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/colorpick/dialog.h"
#include "app/colorpick/pick_color.h"
#include "app/palettes/registry.h"
#include "app/palettes/swatch_model.h"
#include "tests/host/host_fixture.h"

using namespace veloui;

using PickerCensus = hosttest::HostTest;

TEST_F(PickerCensus, APickerOpenBeforeTheInksCensusListsTheDocumentsColoursWhenItLands) {
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(hosttest::window_hooks(recorder));
  ASSERT_TRUE(open_spot_inks_as_the_document_host(host));
  install_color_picker_hooks();

  // The census is held at its first step, so that it is still running when asked about: on a
  // busy machine it could otherwise end before the question.
  hosttest::HeldWorker census;
  colorpick::DialogRequest request;
  colorpick::Dialog shown(color_picker_host(), request, nullptr);
  const colorpick::ShownDialog showing(shown);
  EXPECT_TRUE(shown.document_colors.empty()) << "colours offered before the document's own were read";
  EXPECT_TRUE(shown.document_colors_pending);
  EXPECT_STREQ(shown.document_colors_note(), "Reading this document\xE2\x80\x99s colour space\xE2\x80\xA6");
  census.wait_inside();
  EXPECT_GE(host.running_jobs(), 1u) << "the census was not asked for";
  const int posted = recorder.posted;
  census.release();
  hosttest::settle(host);
  ASSERT_GT(recorder.posted, posted) << "the window was not told that the census landed";
  // What the window does when told.
  reload_palettes();

  // A picker opened now lists what the shown one must list.
  colorpick::Dialog next(color_picker_host(), request, nullptr);
  EXPECT_FALSE(next.document_colors_pending);
  // The referee: the defaults of the document's space, then the inks of its census read whole,
  // off the window's host.
  const std::string whole = host.document_for_tools()->documentInksJSON();
  std::vector<InkCensusEntry> inks;
  ASSERT_TRUE(parse_ink_census(whole, inks));
  ASSERT_EQ(inks.size(), 1u);
  ASSERT_TRUE(inks[0].has_rgb);
  std::vector<std::uint32_t> expected;
  for (const Swatch& s : document_swatches(whole, host.document_color_model()))
    if (std::find(expected.begin(), expected.end(), hex_to_argb(s.hex)) == expected.end()) expected.push_back(hex_to_argb(s.hex));
  const std::uint32_t ink = hex_to_argb(rgb_to_hex(veloui::Rgb(inks[0].r, inks[0].g, inks[0].b)));
  ASSERT_NE(std::find(expected.begin(), expected.end(), ink), expected.end());
  EXPECT_EQ(next.document_colors, expected) << "the document's colours are not its space's defaults and its inks";
  EXPECT_EQ(shown.document_colors, next.document_colors) << "the shown picker kept the colours it opened with";
  EXPECT_FALSE(shown.document_colors_pending);
  set_document_host_provider({});
}
