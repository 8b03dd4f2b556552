// The separations palette's plates and states against a fake host, and the performance
// palette's aggregation, formats (C locale), body split and report.
#include <gtest/gtest.h>

#include <clocale>

#include "host/null_document_host.h"
#include "app/palettes/performance_palette.h"
#include "app/palettes/separations_palette.h"
#include "foundation/seams.h"

using namespace veloui;

namespace {

// Clicks through the separations palette and reads back what it told a fake host, then checks the
// performance palette's model without any host. The fake host answers from fields a test can
// change and records each preview request, so calls.back() is the palette's latest word. The
// provider reads a global pointer that SetUp aims at the fixture's own host. Each step of the
// click test starts from the state the step before it left, so their order matters.
class PlatesHost : public NullDocumentHost {
 public:
  bool open = true;
  std::string json =
      R"([{"index":0,"name":"Cyan","rgb":[0,1,1]},{"index":3,"name":"Black","rgb":[0,0,0]},)"
      R"({"index":7,"name":"PANTONE 185 C","spot":true,"rgb":[1,0,0.2,1]}])";
  struct Call {
    bool on;
    std::vector<int> visible;
    int single;
  };
  std::vector<Call> calls;
  bool has_document() override { return open; }
  std::string separations_json() override { return json; }
  void set_separation_preview(bool on, const std::vector<int>& v, int single) override { calls.push_back({on, v, single}); }
};

PlatesHost* g_plates_host = nullptr;

class SeparationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_plates_host = &host;
    set_document_host_provider([] { return static_cast<DocumentHost*>(g_plates_host); });
    ui_state() = PaletteShellSeams();
    palette.width = 250;
    palette.height = 300;
  }
  void TearDown() override { set_document_host_provider(nullptr); }
  // Rows are 22 high and start at 31, so this lands 10 below a row's top: 41, 63 and 85 for rows 0
  // to 2.
  double eye_y(int row) const { return 29 + 2 + 22.0 * row + 10; }
  PlatesHost host;
  SeparationsPalette palette;
};

}  // namespace

TEST(SeparationPlates, ReaderTable) {
  // Fractions are cut towards zero: 2.9 gives 2, and -0.5 gives 0 where rounding down would give
  // -1. A colour with two parts is dropped whole, so r is 0 and not 0.5. Array items that are not
  // objects make no plate.
  const auto plates = parse_separation_plates(R"([{"index":2.9,"rgb":[0.5,0.5]},{"index":-0.5,"name":"X"},3,"y"])");
  ASSERT_EQ(plates.size(), 2u);
  EXPECT_EQ(plates[0].index, 2);
  EXPECT_EQ(plates[0].r, 0);
  EXPECT_EQ(plates[1].index, 0);
  EXPECT_TRUE(parse_separation_plates("{}").empty());
}

TEST_F(SeparationsTest, PreviewStatesReachTheHost) {
  int redraws = 0;
  ui_state().request_redraw = [&redraws] { ++redraws; };
  palette.reload_plates();
  ASSERT_EQ(palette.plates.size(), 3u);
  EXPECT_FALSE(host.calls.back().on);
  EXPECT_EQ(palette.status_text(), "Separation preview off — normal render.");
  palette.click(120, eye_y(0), false);  // rows do nothing while the preview is off
  EXPECT_EQ(palette.selected, -1);
  palette.click(100, 10, false);  // the header
  EXPECT_TRUE(host.calls.back().on);
  // The host gets the plates' own indices, not row numbers: row 1 is plate 3 and row 2 is plate 7.
  EXPECT_EQ(host.calls.back().visible, (std::vector<int>{0, 3, 7}));
  EXPECT_EQ(palette.status_text(), "Separation preview on — all 3 plates (composite).");
  palette.click(15, eye_y(1), false);  // hides Black
  EXPECT_EQ(host.calls.back().visible, (std::vector<int>{0, 7}));
  EXPECT_EQ(palette.status_text(), "Separation preview: 2 of 3 plates.");
  palette.click(15, eye_y(2), true);  // solo the spot plate
  EXPECT_EQ(host.calls.back().visible, (std::vector<int>{7}));
  // Black was already hidden before the solo, and it comes back too: the second solo empties
  // hidden instead of restoring the earlier set.
  palette.click(15, eye_y(2), true);  // again: all shown
  EXPECT_TRUE(palette.hidden.empty());
  palette.set_single_plate(true);  // nothing selected: the first plate
  EXPECT_EQ(host.calls.back().single, 0);
  palette.click(120, eye_y(2), false);
  EXPECT_EQ(host.calls.back().single, 7);
  EXPECT_EQ(palette.status_text(), "Single plate: PANTONE 185 C — dark ink on white paper.");
  // The selected plate disappears: single-plate mode ends.
  host.json = R"([{"index":0,"name":"Cyan"}])";
  // Plate 3 is missing from the new list as well, so the reload has to prune hidden besides giving
  // up the selected plate 7.
  palette.hidden = {3};
  palette.reload_plates();
  EXPECT_FALSE(palette.single_plate);
  EXPECT_TRUE(palette.hidden.empty());
  EXPECT_GT(redraws, 3);
  // No document: cleared, the host not asked.
  host.open = false;
  const std::size_t n = host.calls.size();
  palette.reload_plates();
  EXPECT_EQ(host.calls.size(), n);
  EXPECT_FALSE(palette.preview_on);
}

TEST(PerformancePaletteModel, AggregationFormatsAndReport) {
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  // setlocale may overwrite the string it returned, so the name is copied before the locale
  // changes.
  const std::string keep = saved ? saved : "C";
  std::setlocale(LC_NUMERIC, "de_DE.utf8");
  PerformancePalette p;
  p.aggregate("render", 5, 0.5, 1, true, "page 1");
  p.aggregate("USER:open", 120, 1.0, 2, false, "");
  p.aggregate("render", 2.5, 1.5, 3, true, "");
  ASSERT_EQ(p.stats.size(), 2u);
  EXPECT_EQ(p.stats[0].name, "USER:open");
  EXPECT_EQ(p.stats[1].count, 2);
  EXPECT_EQ(p.stats[1].total_ms, 7.5);
  EXPECT_EQ(p.recent.size(), 2u);  // 2.5 ms is below the floor of 3
  EXPECT_EQ(p.last_seq, 3);
  p.aggregate("x", 3, 2, 4, true, "");  // exactly at the floor: listed
  EXPECT_EQ(p.recent.size(), 3u);
  // The number of decimals is chosen before rounding: 99.96 is below 100, keeps one decimal and so
  // prints as 100.0.
  EXPECT_EQ(format_duration(99.96), "100.0");
  EXPECT_EQ(format_duration(100), "100");
  EXPECT_EQ(format_floor(3), "3");
  EXPECT_EQ(format_floor(0.25), "0.25");
  const std::string report = p.report();
  // Two events of 5 and 2.5 ms: total 7.5, mean 7.5 / 2 = 3.75, largest 5.0, all with a point even
  // where the locale writes a comma.
  EXPECT_NE(report.find("render                                         2        7.5      3.75       5.0       2.5\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("recent (newest first, 3 events held):"), std::string::npos);
  EXPECT_NE(report.find("    1.000s \xE2\x97\x8B USER:open"), std::string::npos) << report;
  p.start_floor_edit();
  p.floor_field.text = "1,5";  // not a C-locale number past the digit: reads 1
  p.commit_floor();
  EXPECT_EQ(p.floor_ms, 1);
  p.start_floor_edit();
  p.floor_field.text = "-4";
  p.commit_floor();
  EXPECT_EQ(p.floor_ms, 0);
  p.start_floor_edit();
  p.floor_field.text = "abc";
  p.commit_floor();
  EXPECT_EQ(p.floor_ms, 0);
  std::setlocale(LC_NUMERIC, keep.c_str());
  EXPECT_TRUE(is_headline_operation("MATERIALIZE pages"));
  EXPECT_FALSE(is_headline_operation("Render"));
  EXPECT_FALSE(is_headline_operation("1ABC"));
  double T = 0, R = 0;
  // The two parts leave one unit between them: 120 + 80 + 1 = 201 and 270 + 150 + 1 = 421. At 101
  // the second part gets no room at all.
  PerformancePalette::body_split(201, true, &T, &R);
  EXPECT_EQ(T, 120);
  EXPECT_EQ(R, 80);
  PerformancePalette::body_split(421, true, &T, &R);
  EXPECT_EQ(T, 270);
  EXPECT_EQ(R, 150);
  PerformancePalette::body_split(101, true, &T, &R);
  EXPECT_EQ(R, 0);
}
