// Canvas backends: the raster backend's frames and dirty rows, an accelerated backend's loss
// (driven by a fake device), the composition canvas's paths and its screenshots.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "app/canvas/backend.h"
#include "common/shell.h"

namespace {

struct Rows {
  int calls = 0, first = -1, count = 0, width = 0;
};

veloui::FramePresenter record(Rows& rows) {
  return [&rows](const std::uint8_t*, int width, int first, int count, int) {
    ++rows.calls;
    rows.first = first;
    rows.count = count;
    rows.width = width;
  };
}

// A device that draws on a CPU surface of its own and can be told to fail.
class FakeDevice : public veloui::AcceleratedBackend {
 public:
  bool fail_present = false, fail_begin = false;
  int presents = 0;
  std::unique_ptr<gfx::RasterSurface> surface;

 protected:
  const char* device_name() const override { return "fake"; }
  gfx::Canvas* device_begin_frame(int w, int h) override {
    if (fail_begin) return nullptr;
    surface = gfx::RasterSurface::make(w, h);
    return &surface->canvas();
  }
  void device_present() override {
    if (fail_present) {
      on_device_lost("Present failed (0x887A0005)");
      return;
    }
    ++presents;
  }
};

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int count_lines(const std::string& needle) {
  int n = 0;
  for (const auto& l : veloui::canvas_log_lines()) n += l.find(needle) != std::string::npos;
  return n;
}

}  // namespace

TEST(RasterBackend, FramesAndDirtyRows) {
  veloui::RasterBackend b;
  EXPECT_EQ(b.begin_frame(0, 10), nullptr);
  EXPECT_EQ(b.begin_frame(10, -1), nullptr);
  Rows rows;
  b.presenter = record(rows);
  ASSERT_NE(b.begin_frame(20, 10), nullptr);
  EXPECT_STREQ(b.name(), "raster");
  struct Case {
    int top, bottom, first, count;
  } cases[] = {{-5, 3, 0, 3}, {8, 50, 8, 2}, {5, 5, -1, 0}, {7, 2, -1, 0}, {0, 10, 0, 10}};
  for (const Case& c : cases) {
    rows = Rows{};
    b.present(c.top, c.bottom);
    EXPECT_EQ(rows.first, c.first) << c.top << ".." << c.bottom;
    EXPECT_EQ(rows.count, c.count);
  }
  EXPECT_EQ(rows.width, 20);
}

TEST(AcceleratedBackend, ALossSwitchesToTheRasterOnceAndForGood) {
  veloui::canvas_log_clear_for_testing();
  FakeDevice d;
  int lost = 0;
  d.on_lost = [&] { ++lost; };
  Rows rows;
  d.fallback.presenter = record(rows);
  EXPECT_EQ(d.begin_frame(0, 0), nullptr);
  EXPECT_EQ(d.fallback.surface, nullptr);  // a bad size touches nothing
  ASSERT_NE(d.begin_frame(30, 20), nullptr);
  EXPECT_TRUE(d.frame_on_gpu());
  d.present(0, 20);
  EXPECT_EQ(d.presents, 1);
  EXPECT_STREQ(d.name(), "fake");
  d.fail_present = true;
  d.begin_frame(30, 20);
  d.present(0, 20);
  EXPECT_EQ(lost, 1);
  EXPECT_STREQ(d.name(), "raster (after fake loss)");
  EXPECT_EQ(count_lines("fake canvas lost - the rest of this session draws on the CPU raster: Present failed"), 1);
  // Later frames come from the fallback and reach its presenter; no further loss is reported.
  gfx::Canvas* c = d.begin_frame(30, 20);
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(d.frame_on_gpu());
  EXPECT_EQ(c, &d.fallback.surface->canvas());
  d.present(0, 20);
  EXPECT_EQ(rows.count, 20);
  d.on_device_lost("again");
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(count_lines("canvas lost"), 1);
}

TEST(AcceleratedBackend, ALossInsideBeginFrameDrawsThatFrameOnTheFallback) {
  FakeDevice d;
  int lost = 0;
  d.on_lost = [&] { ++lost; };
  d.fail_begin = true;
  gfx::Canvas* c = d.begin_frame(10, 10);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c, &d.fallback.surface->canvas());
  EXPECT_EQ(lost, 1);
}

TEST(CompositionCanvas, PathsStatesAndTheLossSwitch) {
  veloui::canvas_log_clear_for_testing();
  unsetenv("VELO_CANVAS");
  {
    // No accelerated path and no window: frames land in the bitmap, top row first.
    velowinui::CompositionCanvas canvas;
    EXPECT_FALSE(canvas.attach(nullptr));
    EXPECT_EQ(count_lines("canvas: no accelerated drawing here - "), 1);
    EXPECT_TRUE(canvas.uses_bitmap_fallback());
    EXPECT_STREQ(canvas.backend_name(), "bitmap");
    gfx::Canvas* c = canvas.begin_frame(0, 0, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(canvas.content_scale(), 1.f);
    c = canvas.begin_frame(4, 3, 2);
    c->draw_rect(gfx::Rect{0, 0, 4, 1}, gfx::Paint::fill(gfx::Color4f{1, 0, 0, 1}));
    canvas.present();
    int w = 0, h = 0;
    const auto& px = canvas.bitmap_pixels(&w, &h);
    ASSERT_EQ(px.size(), 4u * 3u * 4u);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(px[2], 0xFF);  // B, G, R, A: red in the top row
    EXPECT_EQ(px[4 * 4 + 2], 0);
  }
  {
    setenv("VELO_CANVAS", "D3D12", 1);
    velowinui::CompositionCanvas canvas;
    EXPECT_EQ(canvas.mode(), "d3d12");
    Rows rows;
    EXPECT_TRUE(canvas.attach(record(rows)));
    EXPECT_EQ(count_lines("VELO_CANVAS=d3d12 was asked for and could NOT be honoured"), 1);
    EXPECT_STREQ(canvas.backend_name(), "raster");
    canvas.begin_frame(8, 6, 1);
    canvas.present();
    EXPECT_EQ(rows.count, 6);
  }
  {
    setenv("VELO_CANVAS", std::string(40, 'r').c_str(), 1);  // too long: unset
    velowinui::CompositionCanvas canvas;
    EXPECT_EQ(canvas.mode(), "");
  }
  {
    // An accelerated path that is lost: the backend's fallback names the state, then the
    // canvas switches to the raster path once and stays there.
    unsetenv("VELO_CANVAS");
    FakeDevice* device = nullptr;
    veloui::set_accelerated_factory([&](int, int, std::function<void()> on_lost, std::string*) {
      auto d = std::make_unique<FakeDevice>();
      d->on_lost = std::move(on_lost);
      device = d.get();
      return std::unique_ptr<veloui::CanvasBackend>(std::move(d));
    });
    velowinui::CompositionCanvas canvas;
    Rows rows;
    EXPECT_TRUE(canvas.attach(record(rows)));
    EXPECT_STREQ(canvas.backend_name(), "fake");
    ASSERT_NE(canvas.begin_frame(10, 10, 1), nullptr);
    std::string error;
    EXPECT_FALSE(canvas.write_shot_png(testing::TempDir() + "/gpu.png", &error));  // no CPU frame
    device->fail_present = true;
    canvas.present();
    EXPECT_STREQ(canvas.backend_name(), "raster (after fake loss)");
    veloui::canvas_log_clear_for_testing();
    ASSERT_NE(canvas.begin_frame(10, 10, 1), nullptr);
    canvas.begin_frame(10, 10, 1);
    EXPECT_EQ(count_lines("canvas: accelerated drawing lost"), 1);
    EXPECT_STREQ(canvas.backend_name(), "raster");
    canvas.present();
    EXPECT_EQ(rows.count, 10);
    veloui::set_accelerated_factory(nullptr);
  }
}

TEST(CompositionCanvas, ShotsReplaceTheFileWholeOrNotAtAll) {
  // Folders of the test's own here and below: another checkout's run at the same moment shares /tmp.
  const std::filesystem::path dir = testshell::temp_dir("velo-canvas-shots");
  ASSERT_FALSE(dir.empty());
  const std::filesystem::path target = dir / "shot.png";
  { std::ofstream(target) << "old shot"; }
  velowinui::CompositionCanvas canvas;
  canvas.attach(nullptr);
  gfx::Canvas* c = canvas.begin_frame(300, 200, 1);
  c->clear(gfx::Color4f{0.2f, 0.4f, 0.6f, 1});
  canvas.present();
  // The write stops short (file size limit): false, and the old file stays as it was.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  const bool short_write = canvas.write_shot_png(target.string());
  setrlimit(RLIMIT_FSIZE, &old_limit);
  EXPECT_FALSE(short_write);
  EXPECT_EQ(read_all(target), "old shot");
  for (const auto& e : std::filesystem::directory_iterator(dir)) EXPECT_EQ(e.path(), target) << "left behind";
  // A whole write replaces it with a PNG of the frame.
  ASSERT_TRUE(canvas.write_shot_png(target.string()));
  const std::string png = read_all(target);
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(std::uint8_t(png[19]), 300 & 0xFF);  // IHDR width, low byte
  EXPECT_FALSE(canvas.write_shot_png((dir / "missing" / "x.png").string()));
  testshell::remove_dir(dir.string());
}

// Points the per-user data folder at an empty folder of the test's own while it lives.
class DataHome {
 public:
  explicit DataHome(const char* name) : home_(testshell::temp_dir(name)) {
    if (const char* saved = std::getenv("XDG_DATA_HOME")) saved_ = saved;
    setenv("XDG_DATA_HOME", home_.c_str(), 1);
  }
  ~DataHome() {
    if (saved_)
      setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  const std::filesystem::path& path() const { return home_; }

 private:
  std::filesystem::path home_;
  std::optional<std::string> saved_;
};

TEST(CanvasLog, LinesGoToTheDataFolderWithTheLocalTime) {
  std::filesystem::path home;
  {
    DataHome data("canvas_log_home");
    home = data.path();
    veloui::canvas_log("first line");
    veloui::canvas_log("second line");
  }
  const std::string text = read_all(home / "velomark" / "canvas.log");
  const std::regex line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  first line\r\n\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  second line\r\n)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
  testshell::remove_dir(home.string());
}

// During the window's start the file lines wait for the first frame: the kept lines have them at
// once, the file gets them at the release, in order, with the times they were logged at.
TEST(CanvasLog, LinesLoggedDuringTheStartReachTheFileAtTheRelease) {
  DataHome data("canvas_log_held_home");
  const std::filesystem::path file = data.path() / "velomark" / "canvas.log";
  veloui::canvas_log_clear_for_testing();
  veloui::canvas_log_hold_file();
  veloui::canvas_log("held one");
  veloui::canvas_log("held two");
  EXPECT_EQ(count_lines("held "), 2);
  EXPECT_FALSE(std::filesystem::exists(file));
  veloui::canvas_log_release_file();
  const std::string held = read_all(file);
  veloui::canvas_log("after");
  const std::string after = read_all(file);
  veloui::canvas_log_release_file();  // nothing held: nothing more
  const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  )";
  EXPECT_TRUE(std::regex_match(held, std::regex(stamp + "held one\r\n" + stamp + "held two\r\n"))) << held;
  EXPECT_TRUE(std::regex_match(after, std::regex(stamp + "held one\r\n" + stamp + "held two\r\n" + stamp + "after\r\n")))
      << after;
  EXPECT_EQ(read_all(file), after);
  testshell::remove_dir(data.path().string());
}
