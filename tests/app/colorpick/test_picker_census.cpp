// The picker shown while a window's host reads the document's inks on a worker: it lists the
// document's colours once the census lands and the window, told of it, reloads its palettes,
// not only from its next opening.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/colorpick/dialog.h"
#include "app/colorpick/pick_color.h"
#include "app/palettes/registry.h"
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
  const std::vector<std::uint32_t> before = shown.document_colors;
  EXPECT_TRUE(shown.document_colors_pending);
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
  ASSERT_EQ(next.document_colors.size(), before.size() + 1) << "the spot ink is not among the document's colours";
  EXPECT_EQ(shown.document_colors, next.document_colors) << "the shown picker kept the colours it opened with";
  EXPECT_FALSE(shown.document_colors_pending);
  set_document_host_provider({});
}
