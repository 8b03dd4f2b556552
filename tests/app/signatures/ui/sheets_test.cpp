// Each creation sheet through its creation hook, with a dialog host of the test's own that
// keeps the dialog shown and closes the sheet as a user would: pointer strokes with pressure, an
// installed script face, a profile, photos the tree's script makes, frames from the test camera,
// imported files and initials.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "app/dialogs/dialog_model.h"
#include "app/signatures/camera.h"
#include "app/signatures/photo_image.h"
#include "app/signatures/text_helpers.h"
#include "app/signatures/typed.h"
#include "app/signatures/ui/creation.h"
#include "app/signatures/ui/palette.h"
#include "common/scoped_env.h"
#include "common/shell.h"
#include "foundation/image_codec.h"
#include "foundation/main_thread_queue.h"
#include "foundation/utf.h"
#include "tests/app/signatures/fixtures.h"

namespace {

using velowin::DlgButton;
using velowin::DlgField;
using velowin::DlgSpec;
using veloui::CreatedSignature;

// The dialogs shown, newest last, with their completions.
struct Shown {
  // Holds the sheet's callbacks as well as its layout; the tests call on_pointer, on_change,
  // on_tick and render on it directly, in place of a real dialog window.
  DlgSpec spec;
  velowin::DlgDone done;
  bool primary = false;  // the primary button's state after the last update
  // The live values, kept apart from spec.fields: the tests edit these as a user would, and the
  // sheet's callbacks receive these and not the ones the sheet was opened with.
  std::vector<DlgField> fields;
  // Nothing runs this by itself after the dialog is shown. A test has to call it after an edit, a
  // stroke or a tick before it looks at primary or at a field the sheet rewrites.
  void update() {
    if (spec.update) spec.update(fields, &primary);
  }
  // Hands over the final field values first and reports the closing afterwards. The completion may
  // itself show another dialog while this object is still in use. Whether the button was enabled
  // is not looked at, so a sheet closed with primary must judge for itself whether it has anything
  // to give.
  void close(DlgButton button) {
    velowin::DlgValues values;
    values.fields = fields;
    auto finish = std::move(done);
    if (finish) finish(button, values);
    if (spec.on_closed) spec.on_closed(button);
  }
  // Gives the live field itself, so a test can write through the result to play the user's edit.
  DlgField& field(const std::string& id) {
    for (DlgField& f : fields)
      if (f.id == id) return f;
    static DlgField none;
    ADD_FAILURE() << "no field " << id;
    return none;
  }
  // Fails the test when the sheet has no render callback or when the callback refuses the id; the
  // pixels come back as 32-bit values, row by row.
  std::vector<std::uint32_t> render(const std::string& id, int w, int h) {
    std::vector<std::uint32_t> px;
    EXPECT_TRUE(spec.render && spec.render(id, w, h, px)) << id;
    return px;
  }
};

// Replaces the dialog host for the length of a test: a sheet that would open a window is stored in
// shown_ instead, and the answer it gives at its close lands in answered_, created_ and record_.
class SignatureSheets : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs the first update before the dialog is stored, so primary and the fields are already
    // settled when the hook that opened the sheet returns.
    velowin::set_dialog_show_hook([this](const DlgSpec& spec, velowin::DlgDone done) {
      Shown s{spec, std::move(done), false, spec.fields};
      s.update();
      shown_.push_back(std::move(s));
      return true;
    });
    // Refresh requests are only counted, and no update follows from them. A dismissal closes the
    // newest dialog, as if its window had been shut without a button.
    velowin::set_dialog_refresh_dismiss_hooks([this] { ++refreshes_; }, [this] {
      if (!shown_.empty()) shown_.back().close(DlgButton::close);
    });
    veloui::install_signature_creation_hooks();
    // The queue outlives a single test. Work left in it would run during this one and upset the
    // checks on how many tasks a drain ran.
    veloui::main_thread_queue().drain();
  }
  // The show, refresh and dismiss hooks capture this fixture, so they have to go before it does.
  // Tasks still waiting are drained last, while the fixture's members exist but its dialogs can no
  // longer be reached through the hooks.
  void TearDown() override {
    veloui::signature_creation_hooks() = {};  // empty again, as the process began
    velowin::set_dialog_show_hook(nullptr);
    velowin::set_dialog_refresh_dismiss_hooks(nullptr, nullptr);
    veloui::main_thread_queue().drain();
  }
  // The completion's answer, kept.
  veloui::CreationDone keep() {
    // Each answer overwrites the one before, while answered_ stays true once set. A test that has
    // to prove that no answer came yet must first set it back to false.
    return [this](bool ok, CreatedSignature r) {
      answered_ = true;
      created_ = ok;
      record_ = std::move(r);
    };
  }
  // Needs at least one shown dialog. After a completion or a queue drain this may be another sheet
  // than before, since a new one goes to the end.
  Shown& last() { return shown_.back(); }
  static std::string utf8(const std::u16string& s) { return velo::utf16_to_utf8(s); }

  // A deque because closing a dialog can open another: push_back leaves references to its existing
  // elements valid, so the Shown whose close() is still running stays in place, where a vector
  // could move it.
  std::deque<Shown> shown_;
  int refreshes_ = 0;
  bool answered_ = false, created_ = false;
  CreatedSignature record_;
};

// The actions used here are 0 for the press, 1 for a move and 2 for the release. The size is that
// of the draw canvas, 520 by 220, so positions are given in canvas pixels.
velowin::DlgPointerEvent pointer(int action, double x, double y, double pressure = 1, bool pen = false) {
  velowin::DlgPointerEvent e;
  e.action = action;
  e.x = x;
  e.y = y;
  e.width = 520;
  e.height = 220;
  e.pressure = pressure;
  e.pen = pen;
  return e;
}

TEST_F(SignatureSheets, DrawWithPenPressure) {
  auto& hooks = veloui::signature_creation_hooks();
  ASSERT_TRUE(hooks.draw);
  hooks.draw(0, veloui::SignatureAssetKind::signature, keep());
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(utf8(last().spec.title), "Draw Signature");
  EXPECT_FALSE(last().primary);
  // One press and 39 moves: x runs from 40 to 430, y cycles between 100 and 124, and the pressure
  // climbs from 0.3 to about 0.79.
  for (int i = 0; i < 40; ++i) last().spec.on_pointer("sig_draw_canvas", pointer(i ? 1 : 0, 40 + 10 * i, 100 + (i % 5) * 6, 0.3 + i / 80.0, true));
  last().spec.on_pointer("sig_draw_canvas", pointer(2, 450, 110, 0.8, true));
  // 41 events were sent; the bound is left loose so that the check does not demand a refresh for
  // each one.
  EXPECT_GT(refreshes_, 30);
  last().update();
  EXPECT_TRUE(last().primary);
  EXPECT_TRUE(last().field("sig_draw_clear").enabled);
  // The pad: white, the dashed sign line at 0.72 of the height, the ink in black.
  const auto px = last().render("sig_draw_canvas", 520, 220);
  // Row 10 lies well above the ink, which starts near row 100. The sign line is looked for in row
  // 158 because 0.72 of 220 is 158.4.
  EXPECT_EQ(px[std::size_t(10) * 520 + 300], 0xFFFFFFFFu);
  EXPECT_EQ(px[std::size_t(158) * 520 + 16], 0xFFC7C7C7u);
  EXPECT_EQ(px[std::size_t(158) * 520 + 19], 0xFFFFFFFFu) << "a gap between dashes";
  int dark = 0;
  // Counts pixels by their lowest byte, the blue one. The dashes have 0xC7 there and stay out of
  // the count, so only dark ink adds to it.
  for (std::uint32_t v : px) dark += (v & 0xFF) < 0x40;
  EXPECT_GT(dark, 500);
  last().close(DlgButton::primary);
  ASSERT_TRUE(answered_);
  ASSERT_TRUE(created_);
  EXPECT_EQ(record_.name, "Drawn Signature");
  EXPECT_EQ(record_.kind, veloui::SignatureAssetKind::signature);
  EXPECT_EQ(record_.source, veloui::SignatureSource::drawn);
  EXPECT_EQ(record_.format, "png");
  veloui::PhotoImage img;
  ASSERT_TRUE(veloui::decode_rgba(record_.bytes, &img));
  // The stroke spans 410 canvas pixels, from 40 to 450, so a width above 1140 shows that the
  // picture is made at well over twice the canvas resolution and is not a copy of the screen.
  EXPECT_GT(img.width, 3 * 380);
  // The palette stores what a sheet hands back.
  {
    // The library writes into a folder of its own, removed at the end. The view works on the
    // library through a pointer, so the library is declared first and destroyed last.
    const std::string dir = testshell::temp_dir("velo-sheetlib");
    veloui::SignatureLibrary lib;
    lib.folder = dir;
    veloui::SignaturesView view(&lib);
    view.add_created(created_, record_);
    ASSERT_EQ(lib.assets.size(), 1u);
    EXPECT_EQ(lib.assets[0].name, "Drawn Signature");
    EXPECT_EQ(lib.assets[0].sourceRaw, "drawn");
    EXPECT_EQ(view.selected, lib.assets[0].id);
    testshell::remove_dir(dir);
  }
  // Clear, then Add is no longer possible; Cancel answers false.
  hooks.draw(0, veloui::SignatureAssetKind::initials, keep());
  EXPECT_EQ(utf8(last().spec.title), "Draw Initials");
  last().spec.on_pointer("sig_draw_canvas", pointer(0, 100, 100));
  // Released where it was pressed, with no move between: the stroke has no length, yet it has to
  // count as ink.
  last().spec.on_pointer("sig_draw_canvas", pointer(2, 100, 100));
  last().update();
  EXPECT_TRUE(last().primary) << "a click makes a dot";
  // The Clear button reaches the sheet as a change of its field id; the strokes are dropped there,
  // and the update that follows turns the primary button off.
  last().spec.on_change("sig_draw_clear", last().fields);
  last().update();
  EXPECT_FALSE(last().primary);
  // Closes with the primary button although it is disabled. The sheet has no ink left and must
  // answer false instead of handing back an empty picture.
  last().close(DlgButton::primary);
  EXPECT_FALSE(created_);
}

TEST_F(SignatureSheets, TypeProfileAndInitials) {
  ASSERT_FALSE(veloui::installed_script_faces().empty());
  auto& hooks = veloui::signature_creation_hooks();
  // The outer blanks of the given text are trimmed before it reaches the field, and the trimmed
  // form is also what the record carries as its name and typed text.
  hooks.type(0, veloui::SignatureAssetKind::signature, "  Jane Signer ", keep());
  EXPECT_EQ(utf8(last().field("sig_type_text").text), "Jane Signer");
  EXPECT_TRUE(last().primary);
  // Choose the second face; its preview shows the text in the theme's text colour.
  last().field("sig_type_face_0").checked = false;
  // The test host does not enforce radio groups, so the first face has to be unchecked by hand for
  // the fields to look as they would after a click.
  last().field("sig_type_face_1").checked = true;
  last().update();
  const auto px = last().render("sig_type_ink_1", 300, 44);
  EXPECT_NE(std::find(px.begin(), px.end(), 0xFF1A1A1Au), px.end());
  std::vector<std::uint32_t> none;
  // A preview id whose number has no installed face is refused with false, so the caller's empty
  // pixel buffer is not taken for a picture.
  EXPECT_FALSE(last().spec.render("sig_type_ink_99", 300, 44, none));
  last().close(DlgButton::primary);
  ASSERT_TRUE(created_);
  EXPECT_EQ(record_.name, "Jane Signer");
  EXPECT_EQ(record_.typedText, "Jane Signer");
  EXPECT_EQ(record_.typedFace, veloui::installed_script_faces()[1].family);
  EXPECT_EQ(record_.source, veloui::SignatureSource::typed);

  // A signer profile: it starts with the user's name (or "Signer") and the date on.
  hooks.new_profile(0, keep());
  // The user's display name can be empty on some machines, so the expected start is worked out by
  // the same rule instead of being written down.
  const std::string start = veloui::user_display_name().empty() ? "Signer" : veloui::user_display_name();
  EXPECT_EQ(utf8(last().field("sig_prof_name").text), start);
  EXPECT_TRUE(last().primary);
  // With the name emptied, the company has to take over twice: it keeps the button enabled and it
  // becomes the name of the record.
  last().field("sig_prof_name").text = u"";
  last().field("sig_prof_company").text = u"Acme Holdings";
  last().field("sig_prof_date").checked = false;
  last().update();
  EXPECT_TRUE(last().primary);
  last().render("sig_prof_preview", 260, 110);
  last().close(DlgButton::primary);
  ASSERT_TRUE(created_);
  EXPECT_EQ(record_.name, "Acme Holdings");
  EXPECT_EQ(record_.kind, veloui::SignatureAssetKind::profile);
  EXPECT_TRUE(record_.hasProfile);
  EXPECT_EQ(record_.profile.company, "Acme Holdings");
  EXPECT_FALSE(record_.profile.includeDate);

  // Initials "DS" from a drawn "Drawn Signature": the type sheet opens with them.
  const std::size_t before = shown_.size();
  // The letters come from the name: "Drawn Signature" gives D and S. A drawn signature brings no
  // typeface along, so the user still has to choose one in the type sheet.
  hooks.initials_from_signature(0, veloui::InitialsBase{"Drawn Signature", veloui::SignatureSource::drawn, ""}, keep());
  ASSERT_EQ(shown_.size(), before + 1);
  EXPECT_EQ(utf8(last().spec.title), "Type Initials");
  EXPECT_EQ(utf8(last().field("sig_type_text").text), "DS");
  last().close(DlgButton::close);
  EXPECT_FALSE(created_);
  // From a typed signature whose face is installed: made at once, no sheet.
  const std::string face = veloui::installed_script_faces()[0].family;
  // One letter for each word, in capitals: "jane q signer" gives JQS. The answer comes before the
  // call returns and the dialog count stays as it was, so last() still means the sheet closed
  // earlier.
  hooks.initials_from_signature(0, veloui::InitialsBase{"jane q signer", veloui::SignatureSource::typed, face}, keep());
  EXPECT_EQ(shown_.size(), before + 1);
  ASSERT_TRUE(created_);
  EXPECT_EQ(record_.name, "JQS");
  EXPECT_EQ(record_.kind, veloui::SignatureAssetKind::initials);
  EXPECT_EQ(record_.typedFace, face);
  // A name without letters: an alert quoting it, and false.
  hooks.initials_from_signature(0, veloui::InitialsBase{"2024-05", veloui::SignatureSource::drawn, ""}, keep());
  // Alerts go through the same show hook as the sheets, so this one is simply the newest entry in
  // shown_.
  EXPECT_EQ(utf8(last().spec.title), "No initials could be derived");
  EXPECT_NE(utf8(last().spec.informative).find("\u201C2024-05\u201D has no letters"), std::string::npos);
  EXPECT_FALSE(created_);
}

TEST_F(SignatureSheets, PhotoSheetOnAPhotoFile) {
  SIG_NEED_FIXTURES();
  veloui::signature_from_photo_file(0, sigfixtures::file("photo-1.jpg"), keep());
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(utf8(last().spec.title), "Signature from Photo");
  EXPECT_EQ(last().spec.tick_ms, 100);
  EXPECT_TRUE(last().primary);
  EXPECT_NE(utf8(last().field("sig_photo_ledger").label).find("Ink kept:"), std::string::npos);
  last().render("sig_photo_preview", 520, 240);
  // A slider move re-extracts once it has settled for 180 ms.
  last().field("sig_photo_pickup").index = 140;
  last().update();
  // Kept after the update that noticed the move but before any new extraction, so this is still
  // the ledger for the old pickup.
  const std::string ledger = utf8(last().field("sig_photo_ledger").label);
  // This tick comes right after the move, while the slider still counts as moving. The 200 ms
  // sleep then passes the 180 ms limit, the second tick extracts again, and one more update is
  // needed to bring the new ledger into the field.
  last().spec.on_tick(last().fields);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  last().spec.on_tick(last().fields);
  last().update();
  EXPECT_NE(utf8(last().field("sig_photo_ledger").label), ledger) << "more pickup keeps more ink";
  last().close(DlgButton::primary);
  ASSERT_TRUE(created_);
  EXPECT_EQ(record_.name, "photo-1");
  EXPECT_EQ(record_.source, veloui::SignatureSource::photo);
  // A blank page: no ink, Add disabled, Keep Photo As-Is makes the photo itself.
  veloui::signature_from_photo_file(0, sigfixtures::file("blank.jpg"), keep());
  EXPECT_FALSE(last().primary);
  EXPECT_TRUE(last().field("sig_photo_ledger").alert);
  // The drain runs one task, which reaches the dismiss hook and closes the sheet without its
  // primary button. The answer is still true, because the choice was made by this change and not
  // by the way the sheet closed.
  last().spec.on_change("sig_photo_keep", last().fields);
  EXPECT_EQ(veloui::main_thread_queue().drain(), 1u) << "the dismissal waits for the main-thread queue";
  ASSERT_TRUE(created_);
  veloui::PhotoImage kept;
  ASSERT_TRUE(veloui::decode_rgba(record_.bytes, &kept));
  EXPECT_EQ(kept.width, 1200);
  // The fourth byte is the first pixel's alpha. It is fully opaque, so the paper was kept, and the
  // photo was not put through the ink extraction.
  EXPECT_EQ(kept.pixels[3], 255);
  // An undecodable file: the alert with the decoder's reason.
  const std::size_t before = shown_.size();
  veloui::signature_from_photo_file(0, sigfixtures::file("text.png"), keep());
  ASSERT_EQ(shown_.size(), before + 1);
  EXPECT_EQ(utf8(last().spec.title), "Signature from Photo");
  EXPECT_EQ(utf8(last().spec.informative), "This file is not an image this computer can decode.");
  EXPECT_FALSE(created_);
}

// How many frames the capture thread has handed on (stored and told of) so far.
struct FramesSeen {
  // Guards done, which the capture thread raises while the test thread waits for it.
  std::mutex lock;
  std::condition_variable changed;
  int done = 0;
  // Whether `n` frames were handed on within a limit that only turns a hang into a failure.
  bool wait_for(int n) {
    // The condition is checked before sleeping as well as after each wake-up, so frames counted
    // before the test starts to wait are not missed. On a timeout the result is false unless the
    // count has been reached by then.
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(60), [&] { return done >= n; });
  }
};

// A frame is handed on once the capture thread asks its source for the next one.
class FrameCountingSource : public veloui::CameraFrameSource {
 public:
  FrameCountingSource(std::unique_ptr<veloui::CameraFrameSource> inner, std::shared_ptr<FramesSeen> seen)
      : inner_(std::move(inner)), seen_(std::move(seen)) {}
  Read next_frame(int timeout_ms, veloui::CameraFrame* out) override {
    // The count goes up at the start of the following call and not when a frame is returned,
    // because at the return the capture thread has yet to store it. With reads of frame, frame,
    // timeout, the second and third calls each add one and a fourth adds nothing.
    if (last_was_frame_) {
      // The lock is held for the count alone and released before the inner source is asked, which
      // may wait up to timeout_ms; a waiting test can go on meanwhile.
      std::lock_guard<std::mutex> hold(seen_->lock);
      ++seen_->done;
      seen_->changed.notify_all();
    }
    const Read read = inner_->next_frame(timeout_ms, out);
    // Timeouts and other results clear the flag, so a read that brought no frame is not counted.
    // The flag has no lock of its own and relies on one thread at a time reading from a source.
    last_was_frame_ = read == Read::frame;
    return read;
  }

 private:
  std::unique_ptr<veloui::CameraFrameSource> inner_;
  std::shared_ptr<FramesSeen> seen_;
  bool last_was_frame_ = false;
};

// Passes the device list through unchanged and wraps the sources it opens, so the sheet runs its
// usual capture path. Sources opened from one system share a single counter.
class FrameCountingSystem : public veloui::CameraSystem {
 public:
  FrameCountingSystem(std::shared_ptr<veloui::CameraSystem> inner, std::shared_ptr<FramesSeen> seen)
      : inner_(std::move(inner)), seen_(std::move(seen)) {}
  std::vector<veloui::CameraDevice> list() override { return inner_->list(); }
  std::unique_ptr<veloui::CameraFrameSource> open(const veloui::CameraDevice& device) override {
    std::unique_ptr<veloui::CameraFrameSource> source = inner_->open(device);
    // A failed open must stay null. Wrapped, it would look like a working source and dereference
    // the null inner one at its first read.
    if (!source) return nullptr;
    return std::make_unique<FrameCountingSource>(std::move(source), seen_);
  }

 private:
  std::shared_ptr<veloui::CameraSystem> inner_;
  std::shared_ptr<FramesSeen> seen_;
};

TEST_F(SignatureSheets, TakePhotoFromTheTestCamera) {
  SIG_NEED_FIXTURES();
  {
    // Holds for this block only, so the setting made for the test photo further down starts from
    // the variable's former value.
    testenv::ScopedEnv frames("VELO_CAMERA_FRAMES", std::nullopt);
    veloui::set_camera_system_for_testing(nullptr);
    // A machine with a camera of its own skips this part, since the sheet would then have no
    // reason to show the note.
    if (veloui::list_cameras().empty()) {
      // No camera: the no-camera note, and Take Photo disabled.
      EXPECT_FALSE(veloui::signature_creation_hooks().camera_available());
      veloui::signature_creation_hooks().take_photo(0, keep());
      EXPECT_TRUE(last().field("sig_cam_hint").alert);
      EXPECT_NE(utf8(last().field("sig_cam_hint").label).find("no camera"), std::string::npos);
      EXPECT_FALSE(last().primary);
      last().close(DlgButton::close);
      EXPECT_FALSE(created_);
    }
  }
  testenv::ScopedEnv frames("VELO_CAMERA_FRAMES", sigfixtures::file("photo-2.jpg"));
  EXPECT_TRUE(veloui::camera_available());
  // The test frames through a source that counts the frames the capture thread is done with.
  const auto seen = std::make_shared<FramesSeen>();
  // Wraps whatever camera system is current, so it has to come after the environment names the
  // test photo. The destructor takes the wrapper out again even when a failed ASSERT leaves the
  // test early, and runs before the environment is restored.
  struct CountingSystem {
    explicit CountingSystem(std::shared_ptr<FramesSeen> seen) {
      veloui::set_camera_system_for_testing(std::make_shared<FrameCountingSystem>(veloui::camera_system(), std::move(seen)));
    }
    ~CountingSystem() { veloui::set_camera_system_for_testing(nullptr); }
  } counting(seen);
  // The part without a camera may have set this already, and the check that no answer came before
  // the photo sheet depends on it being false.
  answered_ = false;
  std::mutex posted_lock;
  std::condition_variable posted;
  // Raised by the wake hook on whichever thread posts to the queue, hence the lock around it here
  // and in the wait below.
  int posts = 0;
  struct CountPosts {
    // Declared after the lock, the condition and the counter that the hook uses by reference, so
    // the hook is removed before they are destroyed.
    explicit CountPosts(std::function<void()> hook) { veloui::main_thread_queue().set_wake(std::move(hook)); }
    ~CountPosts() { veloui::main_thread_queue().set_wake(nullptr); }
  } count_posts([&] {
    std::lock_guard<std::mutex> hold(posted_lock);
    ++posts;
    posted.notify_all();
  });
  // Opened after both the counting system and the wake hook are in place; otherwise the first
  // frames or the first post could go by uncounted.
  veloui::signature_creation_hooks().take_photo(0, keep());
  EXPECT_EQ(utf8(last().field("sig_cam_device").options.at(0)), "Test frames");
  // Frames arrive (15 a second); refreshes wait in the main-thread queue, one at a time: once the
  // capture thread is done with several frames, one refresh waits.
  EXPECT_TRUE(seen->wait_for(3));
  {
    std::unique_lock<std::mutex> hold(posted_lock);
    EXPECT_TRUE(posted.wait_for(hold, std::chrono::seconds(10), [&] { return posts > 0; }));
  }
  EXPECT_EQ(veloui::main_thread_queue().drain(), 1u);
  // The drained refresh is merely counted by the fixture, so the update has to be run by hand
  // before the new frame shows in the primary flag.
  last().update();
  EXPECT_TRUE(last().primary);
  last().render("sig_cam_view", 520, 240);
  // Taking the photo does not answer the caller yet. The photo sheet is opened by a task in the
  // queue, so it appears after the next drain, and the answer comes when that second sheet is
  // closed.
  last().close(DlgButton::primary);
  EXPECT_FALSE(answered_) << "the photo sheet opens first";
  veloui::main_thread_queue().drain();
  EXPECT_EQ(utf8(last().spec.title), "Signature from Photo");
  EXPECT_TRUE(last().primary);
  last().close(DlgButton::primary);
  ASSERT_TRUE(created_);
  // A camera photo has no file name to be called after, so the record gets a general name, where a
  // photo file gives its stem.
  EXPECT_EQ(record_.name, "Signature");
  EXPECT_EQ(record_.source, veloui::SignatureSource::photo);
}

TEST_F(SignatureSheets, ImportedFiles) {
  SIG_NEED_FIXTURES();
  std::vector<CreatedSignature> records;
  // The records keep the order of the files. The TIFF comes back re-encoded as PNG, the PDF keeps
  // its bytes unchanged, and the file that fails between them leaves no gap and shows no alert.
  ASSERT_TRUE(veloui::signature_records_from_files(
      0, {sigfixtures::file("sig-400x100.tiff"), sigfixtures::file("text.png"), sigfixtures::file("one-page.pdf")},
      &records));
  ASSERT_EQ(records.size(), 2u) << "the text file is skipped silently";
  EXPECT_EQ(records[0].format, "png");
  EXPECT_EQ(records[0].name, "sig-400x100");
  EXPECT_EQ(records[0].source, veloui::SignatureSource::imported);
  EXPECT_EQ(records[1].format, "pdf");
  EXPECT_EQ(records[1].bytes, testshell::slurp(sigfixtures::file("one-page.pdf")));
  EXPECT_TRUE(shown_.empty());
  // When the given file makes no record the answer is false, and an alert names the file by its
  // stem. The .pdf extension is not enough: the content has to be a PDF too.
  EXPECT_FALSE(veloui::signature_records_from_files(0, {sigfixtures::file("fake.pdf")}, &records));
  EXPECT_EQ(utf8(last().spec.informative), "fake is not a PDF file.");
  EXPECT_FALSE(veloui::signature_records_from_files(0, {sigfixtures::file("huge-30000.png")}, &records));
  EXPECT_EQ(utf8(last().spec.informative), "huge-30000 could not be read as an image.");
  std::string bytes, error;
  // This function shows no dialog: it returns false and leaves the reason in error, for its caller
  // to present.
  EXPECT_FALSE(veloui::read_image_file(sigfixtures::file("missing.png"), &bytes, &error));
  EXPECT_EQ(error, "The file could not be read.");
  // The format is read from the resulting bytes and not from the file name: a HEIC file has become
  // PNG by the time it is handed back.
  EXPECT_TRUE(veloui::read_image_file(sigfixtures::file("sig-400x100.heic"), &bytes, &error)) << error;
  EXPECT_EQ(image_format_extension(bytes), "png");
  // The stem drops the folders and what follows the last dot, so an inner dot stays. A name
  // without a dot is kept whole, and one that is nothing but an extension leaves an empty stem.
  EXPECT_EQ(veloui::file_stem_utf8("/a.b/Contract scan.final.png"), "Contract scan.final");
  EXPECT_EQ(veloui::file_stem_utf8("/a.b/scan"), "scan");
  EXPECT_EQ(veloui::file_stem_utf8(".png"), "");
  EXPECT_EQ(veloui::file_extension_lower("/a.b/scan"), "b/scan") << "the last dot of the whole path";
  EXPECT_EQ(veloui::file_extension_lower("IMG.HEIC"), "heic");
}

}  // namespace
