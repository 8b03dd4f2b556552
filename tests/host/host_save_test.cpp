// Saving: the report readers and settings, the writes of Save and Save As, and the signed
// original that a rebuild would break.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "host/document_calls.h"
#include "host/read_ahead.h"
#include "common/json_file.h"
#include "common/unwritable.h"
#include "edit/save/save_types.h"
#include "host_fixture.h"

namespace {

using hosttest::HostTest;
using veloui::DocumentHost;
using veloui::VeloDocumentHost;

TEST(SaveReports, TierOfAReport) {
  const std::pair<const char*, int> cases[] = {
      {"tier=1 objects=0", 1}, {"tier=2", 1 + 1},   {"tier=3 x", 3}, {"tier=7 x", 0},
      {"tier=x 3", 0},         {"no tier here", 0}, {"tier", 0},     {"a tier=2", 2},
  };
  for (const auto& [report, tier] : cases) EXPECT_EQ(veloui::save_report_tier(report), tier) << report;
}

TEST(SaveReports, ImageFiguresOfAReport) {
  struct Case {
    const char* report;
    bool present;
    int seen, recompressed, skipped;
    std::int64_t before, after;
  };
  const Case cases[] = {
      {"tier=3 images_seen=4 images_recompressed=3 images_skipped=1 image_bytes=1200->800", true, 4, 3, 1, 1200, 800},
      {"tier=3 images_seen=2 image_bytes=1200", true, 2, 0, 0, 1200, 0},
      {"tier=3 images_seen= image_bytes=5->4", false, 0, 0, 0, 0, 0},
      {"tier=3 images_seen=1 image_bytes=->4", true, 1, 0, 0, 0, 4},
      {"tier=2", false, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const DocumentHost::ImageStats stats = veloui::read_image_stats(c.report);
    EXPECT_EQ(stats.present, c.present) << c.report;
    EXPECT_EQ(stats.images_seen, c.seen) << c.report;
    EXPECT_EQ(stats.images_recompressed, c.recompressed) << c.report;
    EXPECT_EQ(stats.images_skipped, c.skipped) << c.report;
    EXPECT_EQ(stats.image_bytes_before, c.before) << c.report;
    EXPECT_EQ(stats.image_bytes_after, c.after) << c.report;
  }
  std::int64_t value = -1;
  EXPECT_FALSE(veloui::report_int("x=", "x", &value));
  EXPECT_FALSE(veloui::report_int("x", "x", &value));
  EXPECT_TRUE(veloui::report_int("a x=12y", "x", &value));
  EXPECT_EQ(value, 12);
}

TEST(SaveReports, SettingsToSaveOptions) {
  struct Case {
    int preset;
    bool downsample;
    double dpi, quality;
    bool want_downsample;
    double want_dpi, want_quality;
  };
  const Case cases[] = {
      {0, true, 50, 0.1, false, 0, 0.75},     // lossless: the preset's values stand
      {1, false, 0, 0, true, 300, 0.9},       // print
      {2, false, 0, 0, true, 150, 0.75},      // web
      {3, false, 0, 0, true, 96, 0.5},        // smallest
      {4, true, 200, 1.5, true, 200, 1},      // custom quality cut to 1
      {4, true, -10, -1, true, 0, 0},         // custom negatives give 0
      {9, false, 200, 0.5, false, 200, 0.5},  // custom without downsampling
  };
  for (const auto& c : cases) {
    DocumentHost::ExportSettings settings;
    settings.preset = c.preset;
    settings.downsample_images = c.downsample;
    settings.target_dpi = c.dpi;
    settings.jpeg_quality = c.quality;
    veloui::CompressionChoice choice;
    const pdfm::SaveOptions options = veloui::settings_to_save_options(settings, &choice);
    EXPECT_EQ(choice.downsample_images, c.want_downsample) << c.preset;
    EXPECT_DOUBLE_EQ(choice.target_dpi, c.want_dpi) << c.preset;
    EXPECT_DOUBLE_EQ(choice.jpeg_quality, c.want_quality) << c.preset;
    EXPECT_EQ(options.streams, pdfm::StreamMode::recompress);
    EXPECT_EQ(options.object_streams, pdfm::ObjectStreamMode::generate);
    EXPECT_EQ(options.recompress_images, c.want_downsample);
  }
}

TEST_F(HostTest, SaveKeepsAnUntouchedFileAndAppendsEdits) {
  const std::string original = hosttest::numbered_pages(2);
  const std::string path = file("doc.pdf", original);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  VeloDocumentHost host;
  std::string err;
  ASSERT_TRUE(host.open_file(path, &err)) << err;
  auto before = host.model_generation();
  auto outcome = host.save();
  ASSERT_TRUE(outcome.ok) << outcome.message;
  EXPECT_EQ(outcome.kind, 0);
  EXPECT_EQ(hosttest::read_bytes(path), original);
  EXPECT_EQ(host.model_generation(), before + 1);

  ASSERT_TRUE(veloui::doccalls::rotate_pages(*host.document_for_tools(), {1}, 90));
  EXPECT_TRUE(host.is_modified());
  outcome = host.save();
  ASSERT_TRUE(outcome.ok) << outcome.message;
  EXPECT_EQ(outcome.kind, 1);
  EXPECT_FALSE(outcome.signature_invalidated);
  EXPECT_FALSE(host.is_modified());
  const std::string saved = hosttest::read_bytes(path);
  EXPECT_EQ(saved.compare(0, original.size(), original), 0) << "the original is a prefix of the update";
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1u) << "no temporary file is left";
  if (testshell::tool_exists("qpdf")) {
    int status = 0;
    testshell::capture("qpdf --check '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0);
  }
}

// A save keeps the digest of what it wrote, to tell the file from one changed behind it, not the
// bytes (a long document's whole file): once the digest is made the host holds none of them, and
// a later save still tells the same bytes under a moved status from other bytes.
TEST_F(HostTest, ASaveKeepsTheDigestOfWhatItWroteNotTheBytes) {
  const std::string path = file("kept.pdf", hosttest::numbered_pages(3));
  hosttest::RecordingOwner recorder;
  recorder.choice = veloui::kChoseCancel;
  VeloDocumentHost host(recorder.hooks());
  std::string err;
  ASSERT_TRUE(host.open_file(path, &err)) << err;
  for (int turn = 0; turn < 2; ++turn) {
    SCOPED_TRACE(turn);
    ASSERT_TRUE(veloui::doccalls::rotate_pages(*host.document_for_tools(), {turn}, 90));
    ASSERT_TRUE(host.save().ok);
    EXPECT_EQ(host.bytes_held_for_digest(), 0u);
  }
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(veloui::doccalls::rotate_pages(*host.document_for_tools(), {2}, 90));
  ASSERT_TRUE(host.save().ok);
  EXPECT_TRUE(recorder.headings.empty()) << "the same bytes under a new mode asked";
  EXPECT_EQ(host.bytes_held_for_digest(), 0u);
}

TEST_F(HostTest, SaveRefusalsWriteNothing) {
  VeloDocumentHost host;
  EXPECT_EQ(host.save().message, "There is nothing to save.");
  std::string err;
  ASSERT_TRUE(host.new_document(&err));
  auto outcome = host.save();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.kind, 2);
  EXPECT_EQ(outcome.message, "This document has never been saved, so it needs a name and a place.");
  EXPECT_EQ(host.save_as("").message, "The destination has no path.");

  // A target the writer cannot reach: the failure names the system's cause, nothing appears.
  const std::string blocker = file("not-a-folder", "x");
  outcome = host.save_as(blocker + "/out.pdf");
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.message.rfind("The file could not be written.", 0), 0u) << outcome.message;
  EXPECT_GT(outcome.message.size(), std::string("The file could not be written.").size()) << "the cause follows";
  EXPECT_EQ(host.document_path(), "");
  EXPECT_EQ(hosttest::read_bytes(blocker), "x");

  std::string bytes;
  EXPECT_FALSE(veloui::write_file_atomically(dir + "/empty.pdf", "", &err));
  EXPECT_FALSE(std::filesystem::exists(dir + "/empty.pdf"));
}

TEST_F(HostTest, SaveAsAdoptsThePathAndEndsTheAdoptedState) {
  VeloDocumentHost host;
  std::string err;
  ASSERT_TRUE(host.adopt_pdf_bytes(hosttest::numbered_pages(1), "Converted", &err)) << err;
  const std::string target = dir + "/converted.pdf";
  const auto before = host.model_generation();
  const auto outcome = host.save_as(target);
  ASSERT_TRUE(outcome.ok) << outcome.message;
  EXPECT_EQ(host.document_path(), target);
  EXPECT_EQ(host.display_name(), "converted.pdf");
  EXPECT_FALSE(host.is_modified());
  EXPECT_EQ(host.model_generation(), before + 1);
  VeloDocumentHost reader;
  EXPECT_TRUE(reader.open_file(target, &err)) << err;
}

}  // namespace

namespace {

// Links placed where a writer with a fixed temporary name would write are never followed.
TEST_F(HostTest, SavingFollowsNoLinkBesideTheTarget) {
  const std::string path = file("doc.pdf", hosttest::numbered_pages(1));
  const std::string victim = file("victim.txt", "keep me");
  for (const char* suffix : {".velo-save", ".tmp", "~"}) {
    std::filesystem::create_symlink(victim, path + suffix);
  }
  VeloDocumentHost host;
  std::string err;
  ASSERT_TRUE(host.open_file(path, &err)) << err;
  ASSERT_TRUE(veloui::doccalls::rotate_pages(*host.document_for_tools(), {0}, 90));
  const auto outcome = host.save();
  ASSERT_TRUE(outcome.ok) << outcome.message;
  EXPECT_EQ(hosttest::read_bytes(victim), "keep me");
  EXPECT_TRUE(std::filesystem::is_symlink(path + ".velo-save"));
}

}  // namespace

namespace {

// Over the file-size limit the write fails with its cause instead of ending the process, and
// the target and folder are as before.
TEST_F(HostTest, AFileSizeLimitFailsTheWriteCleanly) {
  const std::string target = file("limited.pdf", "old");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string err;
    const bool ok = veloui::write_file_atomically(target, std::string(64 * 1024, 'x'), &err);
    _exit(!ok && err == "The file could not be written. File too large." ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(hosttest::read_bytes(target), "old");
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1u);
}

}  // namespace

namespace {

// The file's bytes replaced by another program by each road a writer takes: renamed over it, cut
// short and rewritten in place, deleted.
// kept_time rewrites four bytes in place and puts the modification time back (touch -d): the
// size and the modification time are as they were, the change time is not.
enum class Change { renamed_over, rewritten_in_place, kept_time, deleted };

void change_behind(const std::string& path, Change how, const std::string& bytes) {
  switch (how) {
    case Change::renamed_over:
      ASSERT_TRUE(hosttest::write_bytes(path + ".new", bytes));
      ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
      break;
    case Change::rewritten_in_place:
      ASSERT_TRUE(hosttest::write_bytes(path, bytes));
      break;
    case Change::kept_time: {
      struct stat before {};
      ASSERT_EQ(::stat(path.c_str(), &before), 0);
      ASSERT_TRUE(testshell::rewrite_keeping_times(path, before.st_size / 2, "%%%%"));
      break;
    }
    case Change::deleted:
      ASSERT_EQ(std::remove(path.c_str()), 0);
      break;
  }
}

// Nobody can be asked (a host without a window): a save in place over a file that changed since
// it was opened, or since the last save, writes nothing and says why.
TEST_F(HostTest, ASaveInPlaceNeverWritesOverAFileChangedSinceItWasOpened) {
  const std::string theirs = hosttest::numbered_pages(3);
  for (Change how : {Change::renamed_over, Change::rewritten_in_place, Change::kept_time, Change::deleted}) {
    for (bool saved_first : {false, true}) {
      SCOPED_TRACE(std::to_string(int(how)) + (saved_first ? " after a save" : " after the open"));
      const std::string path = file("doc.pdf", hosttest::numbered_pages(2));
      VeloDocumentHost host;
      std::string err;
      ASSERT_TRUE(host.open_file(path, &err)) << err;
      ASSERT_TRUE(veloui::doccalls::rotate_pages(*host.document_for_tools(), {0}, 90));
      if (saved_first) {
        ASSERT_TRUE(host.save().ok);
        ASSERT_TRUE(veloui::doccalls::rotate_pages(*host.document_for_tools(), {1}, 90));
      }
      change_behind(path, how, theirs);
      const auto outcome = host.save();
      EXPECT_FALSE(outcome.ok);
      EXPECT_NE(outcome.message.find(how == Change::deleted ? "was deleted or moved" : "has changed on disk"),
                std::string::npos)
          << outcome.message;
      EXPECT_NE(outcome.message.find("Save As"), std::string::npos) << outcome.message;
      if (how == Change::deleted)
        EXPECT_FALSE(std::filesystem::exists(path));
      else if (how == Change::kept_time)
        EXPECT_NE(hosttest::read_bytes(path).find("%%%%"), std::string::npos) << "their file was written over";
      else
        EXPECT_TRUE(hosttest::read_bytes(path) == theirs) << "their file was written over";
      EXPECT_TRUE(host.is_modified());
      std::filesystem::remove(path);
    }
  }
}

// Two windows of one file (two hosts): the first one's save is kept; the second is refused.
TEST_F(HostTest, OfTwoHostsOfOneFileTheSecondSaveKeepsTheFirstOnesEdits) {
  const std::string path = file("shared.pdf", hosttest::numbered_pages(2));
  VeloDocumentHost first, second;
  std::string err;
  ASSERT_TRUE(first.open_file(path, &err)) << err;
  ASSERT_TRUE(second.open_file(path, &err)) << err;
  ASSERT_TRUE(veloui::doccalls::rotate_pages(*first.document_for_tools(), {0}, 90));
  ASSERT_TRUE(veloui::doccalls::rotate_pages(*second.document_for_tools(), {1}, 90));
  ASSERT_TRUE(first.save().ok);
  const std::string after_first = hosttest::read_bytes(path);
  EXPECT_FALSE(second.save().ok);
  EXPECT_TRUE(hosttest::read_bytes(path) == after_first) << "the first host's save was written over";
  // The first one goes on saving: the file is still the one it wrote.
  ASSERT_TRUE(veloui::doccalls::rotate_pages(*first.document_for_tools(), {1}, 180));
  EXPECT_TRUE(first.save().ok);
}

// A file the user may not write: read-only by its mode, another user's (a rename would make it
// the saver's), or in a read-only folder. The checks hold for root too. The save in place
// refuses with the reason and offers Save As, and the file stays as it was, mode and owner
// included.
TEST_F(HostTest, ASaveInPlaceRefusesAFileTheUserMayNotWrite) {
  for (const auto& c : testshell::unwritable_cases()) {
    SCOPED_TRACE(c.label);
    const std::string original = hosttest::numbered_pages(2);
    const std::string sub = dir + "/" + std::to_string(int(c.kind));
    ASSERT_TRUE(std::filesystem::create_directory(sub));
    const testshell::UnwritableFile target(sub, c.kind, "doc.pdf", original);
    if (target.path.empty()) {
      std::printf("%s cannot be made here: skipped\n", c.label);
      continue;
    }
    VeloDocumentHost host;
    std::string err;
    ASSERT_TRUE(host.open_file(target.path, &err)) << err;
    ASSERT_TRUE(veloui::doccalls::rotate_pages(*host.document_for_tools(), {0}, 90));
    const auto outcome = host.save();
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.offer_save_as);
    EXPECT_EQ(outcome.message.rfind(testshell::unwritable_sentence(c.kind, "doc.pdf") + "\n\n", 0), 0u)
        << outcome.message;
    EXPECT_NE(outcome.message.find("The file on disk is unchanged."), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find("Save As"), std::string::npos) << outcome.message;
    EXPECT_TRUE(target.unchanged(original)) << "the file was replaced";
    EXPECT_TRUE(host.is_modified());
    // Save As elsewhere takes the edits.
    EXPECT_TRUE(host.save_as(dir + "/copy-" + std::to_string(int(c.kind)) + ".pdf").ok);
  }
}

// Asked about a file changed on disk, the answer decides: Overwrite writes, Save As writes
// nothing and hands the save to Save As, Cancel writes nothing and says nothing. The question
// names the file; a save after the overwrite asks nothing more.
TEST_F(HostTest, AskedAboutAChangedFileTheAnswerDecides) {
  const std::string theirs = hosttest::numbered_pages(3);
  struct Case {
    int answer;
    bool written, offer;
    Change how = Change::renamed_over;
  };
  const Case cases[] = {{veloui::kChoseConfirm, true, false},
                        {veloui::kChoseOther, false, true},
                        {veloui::kChoseCancel, false, false},
                        {veloui::kChoseCancel, false, false, Change::kept_time},
                        {veloui::kChoseConfirm, true, false, Change::kept_time},
                        {veloui::kChoseCancel, false, false, Change::deleted},
                        {veloui::kChoseConfirm, true, false, Change::deleted}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.answer) + " " + std::to_string(int(c.how)));
    const std::string path = file("asked.pdf", hosttest::numbered_pages(2));
    hosttest::RecordingOwner recorder;
    recorder.choice = c.answer;
    VeloDocumentHost host(recorder.hooks());
    std::string err;
    ASSERT_TRUE(host.open_file(path, &err)) << err;
    ASSERT_TRUE(veloui::doccalls::rotate_pages(*host.document_for_tools(), {0}, 90));
    change_behind(path, c.how, theirs);
    const std::string left = hosttest::read_bytes(path);
    const auto outcome = host.save();
    EXPECT_EQ(outcome.ok, c.written);
    EXPECT_EQ(outcome.offer_save_as, c.offer);
    EXPECT_EQ(outcome.message, "");
    ASSERT_EQ(recorder.headings.size(), 1u);
    EXPECT_EQ(recorder.headings[0],
              c.how == Change::deleted
                  ? "\xE2\x80\x9C" "asked.pdf\xE2\x80\x9D was deleted or moved since you opened or last saved it."
                  : "\xE2\x80\x9C" "asked.pdf\xE2\x80\x9D has changed on disk since you opened or last saved it.");
    EXPECT_EQ(std::filesystem::exists(path), c.how != Change::deleted || c.written);
    if (c.how != Change::deleted) {
      EXPECT_EQ(hosttest::read_bytes(path) == left, !c.written);
    }
    if (c.written) {
      ASSERT_TRUE(veloui::doccalls::rotate_pages(*host.document_for_tools(), {1}, 90));
      EXPECT_TRUE(host.save().ok);
      EXPECT_EQ(recorder.headings.size(), 1u);
      int status = 0;
      if (testshell::tool_exists("qpdf")) testshell::capture("qpdf --check '" + path + "' 2>&1", &status);
      EXPECT_EQ(status, 0);
    }
    std::filesystem::remove(path);
  }
}

// A failed save says what is true of the file on disk: unchanged when it is, changed by another
// when it was (the user chose to overwrite it), and in every case that the edits are still open
// for Save As.
TEST_F(HostTest, AFailedSaveSaysWhatBecameOfTheFile) {
  const std::string path = file("failing.pdf", hosttest::numbered_pages(2));
  hosttest::RecordingOwner recorder;
  recorder.choice = veloui::kChoseConfirm;
  VeloDocumentHost host(recorder.hooks());
  std::string err;
  ASSERT_TRUE(host.open_file(path, &err)) << err;
  ASSERT_TRUE(veloui::doccalls::rotate_pages(*host.document_for_tools(), {0}, 90));
  // The write fails on the file-size limit, in a child so that the limit ends with it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = 512;
    setrlimit(RLIMIT_FSIZE, &limit);
    const auto says = [](const DocumentHost::SaveOutcome& outcome, const char* left) {
      return !outcome.ok && outcome.offer_save_as &&
             outcome.message.find("The file could not be written. File too large.") == 0 &&
             outcome.message.find(left) != std::string::npos &&
             outcome.message.find("Your edits are still open") != std::string::npos;
    };
    if (!says(host.save(), "The file on disk is unchanged.")) _exit(1);
    std::rename(path.c_str(), (path + ".moved").c_str());
    if (!says(host.save(), "the file on disk is no longer the one you opened or last saved")) _exit(2);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the unchanged file's text, 2: the changed file's";
}

}  // namespace

namespace {

// What another program may do to the file behind the window without changing its bytes, and
// what changes them.
enum class Touch { chmod, hard_link, touch, same_bytes_renamed_over, other_bytes_same_size };

void touch_behind(const std::string& path, Touch how) {
  switch (how) {
    case Touch::chmod:
      ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
      break;
    case Touch::hard_link:
      ASSERT_EQ(::link(path.c_str(), (path + ".other-name").c_str()), 0);
      break;
    case Touch::touch: {
      // A time of its own, not the clock's: the same second would leave the status unmoved.
      const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      break;
    }
    case Touch::same_bytes_renamed_over: {
      const std::string bytes = hosttest::read_bytes(path);
      ASSERT_TRUE(hosttest::write_bytes(path + ".copy", bytes));
      ASSERT_EQ(std::rename((path + ".copy").c_str(), path.c_str()), 0);
      break;
    }
    case Touch::other_bytes_same_size: {
      std::string bytes = hosttest::read_bytes(path);
      ASSERT_GT(bytes.size(), 40u);
      // A comment inside the file's bytes: still a PDF, another content.
      bytes[bytes.size() / 2] = bytes[bytes.size() / 2] == 'x' ? 'y' : 'x';
      ASSERT_TRUE(hosttest::write_bytes(path, bytes));
      break;
    }
  }
}

}  // namespace

// A change of the file's status alone (its mode, a second name, its times, the same bytes put in
// its place) asks nothing: the save writes, and the file keeps the mode it was given. Other bytes
// of the same size ask. Whether the file was opened or last saved.
TEST_F(HostTest, OnlyChangedBytesAskBeforeASaveInPlace) {
  struct Case {
    Touch how;
    bool asks;
  };
  const Case cases[] = {{Touch::chmod, false},
                        {Touch::hard_link, false},
                        {Touch::touch, false},
                        {Touch::same_bytes_renamed_over, false},
                        {Touch::other_bytes_same_size, true}};
  for (const Case& c : cases) {
    for (bool saved_first : {false, true}) {
      SCOPED_TRACE(std::to_string(int(c.how)) + (saved_first ? " after a save" : " after the open"));
      const std::string path = file("touched.pdf", hosttest::numbered_pages(2));
      hosttest::RecordingOwner recorder;
      recorder.choice = veloui::kChoseCancel;
      VeloDocumentHost host(recorder.hooks());
      std::string err;
      ASSERT_TRUE(host.open_file(path, &err)) << err;
      ASSERT_TRUE(veloui::doccalls::rotate_pages(*host.document_for_tools(), {0}, 90));
      if (saved_first) {
        ASSERT_TRUE(host.save().ok);
        ASSERT_TRUE(veloui::doccalls::rotate_pages(*host.document_for_tools(), {1}, 90));
      }
      touch_behind(path, c.how);
      const std::string left = hosttest::read_bytes(path);
      const auto outcome = host.save();
      EXPECT_EQ(recorder.headings.size(), c.asks ? 1u : 0u);
      EXPECT_EQ(outcome.ok, !c.asks);
      EXPECT_EQ(hosttest::read_bytes(path) == left, c.asks);
      if (c.how == Touch::chmod) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
      }
      std::filesystem::remove(path);
      std::filesystem::remove(path + ".other-name");
    }
  }
}

// The file opened from the reading ahead has its bytes' digest too: a chmod asks nothing.
TEST_F(HostTest, AFileOpenedFromTheReadingAheadSavesOverAChmodWithoutAsking) {
  const std::string path = file("ahead.pdf", hosttest::numbered_pages(2));
  veloui::document_read_ahead().start(path);
  hosttest::RecordingOwner recorder;
  VeloDocumentHost host(recorder.hooks());
  std::string err;
  ASSERT_TRUE(host.open_file(path, &err)) << err;
  EXPECT_FALSE(veloui::document_read_ahead().take(path)) << "taken by the open";
  ASSERT_TRUE(veloui::doccalls::rotate_pages(*host.document_for_tools(), {0}, 90));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  EXPECT_TRUE(host.save().ok);
  EXPECT_TRUE(recorder.headings.empty());
  veloui::document_read_ahead().drop(true);
  hosttest::settle(host);
}

// An export over the document's own file is what the file holds from then on: the next save
// asks nothing. An export elsewhere leaves the document's file as another's change would.
TEST_F(HostTest, AnExportOverTheDocumentsOwnFileIsNoChangeByAnother) {
  for (const bool measured : {false, true}) {
    SCOPED_TRACE(measured ? "the measured bytes" : "an export");
    const std::string path = file("own.pdf", hosttest::numbered_pages(2));
    hosttest::RecordingOwner recorder;
    VeloDocumentHost host(recorder.hooks());
    std::string err;
    ASSERT_TRUE(host.open_file(path, &err)) << err;
    ASSERT_TRUE(veloui::doccalls::rotate_pages(*host.document_for_tools(), {0}, 90));
    DocumentHost::ExportSettings settings;
    settings.preset = 0;
    if (measured) {
      const DocumentHost::AssembleOutcome assembled = host.assemble_with(settings);
      ASSERT_TRUE(assembled.ok) << assembled.message;
      ASSERT_TRUE(host.write_measured(path, assembled.bytes, &err)) << err;
    } else {
      DocumentHost::AssembleOutcome out;
      ASSERT_TRUE(host.export_to(path, settings, &out)) << out.message;
    }
    ASSERT_TRUE(veloui::doccalls::rotate_pages(*host.document_for_tools(), {1}, 90));
    const auto outcome = host.save();
    EXPECT_TRUE(outcome.ok) << outcome.message;
    EXPECT_TRUE(recorder.headings.empty());
    std::filesystem::remove(path);
  }
}

namespace {

// Holds the first save that comes to check its update, on the thread finishing it, until
// release().
class HeldSave {
 public:
  HeldSave() : resume_(go_.get_future().share()) {
    velo::Document::setSaveCheckHook([this] {
      std::call_once(held_, [this] {
        inside_.set_value();
        resume_.wait();
      });
    });
  }
  ~HeldSave() {
    release();
    velo::Document::setSaveCheckHook({});
  }
  HeldSave(const HeldSave&) = delete;
  HeldSave& operator=(const HeldSave&) = delete;
  void wait_inside() { inside_.get_future().wait(); }
  void release() {
    if (!released_) go_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> inside_, go_;
  const std::shared_future<void> resume_;
  std::once_flag held_;
  bool released_ = false;
};

// `copies` copies of `source` joined by qpdf.
bool join_copies(const std::string& source, int copies, const std::string& joined) {
  std::string pages;
  for (int i = 0; i < copies; ++i) pages += " '" + source + "' 1-z";
  return std::system(("qpdf --empty --pages" + pages + " -- '" + joined + "'").c_str()) == 0;
}

int pdfinfo_pages(const std::string& pdf) {
  const std::string text = testshell::capture("pdfinfo '" + pdf + "'");
  const auto at = text.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 6);
}

}  // namespace

// Ctrl+S writes the document as it was at the press: what is done while the check and the write
// run on their worker (held there) stays in the document, unsaved, and out of the file, which is
// byte for byte what the save on the window's thread writes for the same edit.
TEST_F(HostTest, EditsMadeWhileASaveRunsStayInTheDocumentAndOutOfTheFile) {
  VELO_REQUIRE_TOOLS("qpdf", "pdfinfo");
  const std::string eight = file("eight.pdf", hosttest::numbered_pages(8));
  const std::string long_file = dir + "/long.pdf";
  ASSERT_TRUE(join_copies(eight, 126, long_file));
  enum Meanwhile { turn_another, undo_the_turn };
  struct Case {
    const char* name;
    std::string source;
    int pages;
    Meanwhile meanwhile;
  };
  const Case cases[] = {{"short, another page turned", eight, 8, turn_another},
                        {"long, another page turned", long_file, 1008, turn_another},
                        {"long, the turn undone", long_file, 1008, undo_the_turn}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = hosttest::read_bytes(c.source);
    const std::string path = file("doc-" + std::to_string(n) + ".pdf", original);
    const std::string twin = file("twin-" + std::to_string(n++) + ".pdf", original);

    // The same edit saved on this thread, as every save was.
    VeloDocumentHost reference;
    std::string err;
    ASSERT_TRUE(reference.open_file(twin, &err)) << err;
    ASSERT_TRUE(veloui::doccalls::rotate_pages(*reference.document_for_tools(), {1}, 90));
    const veloui::doccalls::Bytes expected =
        veloui::doccalls::assemble(*reference.document_for_tools(), pdfm::SaveMode::save, nullptr);
    ASSERT_TRUE(expected.ok) << expected.error.message;

    VeloDocumentHost host;
    ASSERT_TRUE(host.open_file(path, &err)) << err;
    velo::Document& doc = *host.document_for_tools();
    ASSERT_TRUE(veloui::doccalls::rotate_pages(doc, {1}, 90));
    HeldSave held;
    int told = 0;
    DocumentHost::SaveOutcome got;
    host.start_save([&](const DocumentHost::SaveOutcome& r) {
      ++told;
      got = r;
    });
    held.wait_inside();
    EXPECT_TRUE(host.save_in_progress());
    EXPECT_EQ(told, 0);
    // The worker holds no lock of the document: the edits go through at once.
    if (c.meanwhile == turn_another) {
      ASSERT_TRUE(veloui::doccalls::rotate_pages(doc, {3}, 90));
    } else {
      ASSERT_TRUE(host.can_undo());
      host.undo();
    }
    EXPECT_EQ(hosttest::read_bytes(path), original) << "nothing is written before the check";
    held.release();
    host.settle_save();
    EXPECT_FALSE(host.save_in_progress());
    ASSERT_EQ(told, 1);
    ASSERT_TRUE(got.ok) << got.message;
    EXPECT_EQ(got.kind, 1);

    const std::string written = hosttest::read_bytes(path);
    EXPECT_EQ(written, expected.bytes) << "the file is the one the save on the window's thread writes";
    int status = -1;
    const std::string check = testshell::capture("qpdf --check '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_EQ(pdfinfo_pages(path), c.pages);
    EXPECT_EQ(testshell::rotations(path, 4), std::vector<int>({0, 90, 0, 0}));
    // What was done meanwhile is the document's and still to be saved.
    EXPECT_TRUE(host.is_modified());
    if (c.meanwhile == turn_another) {
      EXPECT_EQ(host.save().ok, true);
      EXPECT_FALSE(host.is_modified());
      EXPECT_EQ(testshell::rotations(path, 4), std::vector<int>({0, 90, 0, 90}));
    } else {
      // The state saved is the one undone: redone, it is the file's again.
      host.redo();
      EXPECT_FALSE(host.is_modified());
      host.undo();
      EXPECT_TRUE(host.is_modified());
    }
  }
}

// A second Ctrl+S while a save runs is not lost: it writes, once the first lands, what was edited
// since.
TEST_F(HostTest, ASaveAskedWhileOneRunsWritesTheLaterEditsAfterIt) {
  VELO_REQUIRE_TOOLS("pdfinfo");
  const std::string path = file("doc.pdf", hosttest::numbered_pages(4));
  VeloDocumentHost host;
  std::string err;
  ASSERT_TRUE(host.open_file(path, &err)) << err;
  velo::Document& doc = *host.document_for_tools();
  ASSERT_TRUE(veloui::doccalls::rotate_pages(doc, {0}, 90));
  HeldSave held;
  std::vector<bool> told;
  const auto done = [&](const DocumentHost::SaveOutcome& r) { told.push_back(r.ok); };
  host.start_save(done);
  held.wait_inside();
  ASSERT_TRUE(veloui::doccalls::rotate_pages(doc, {2}, 180));
  host.start_save(done);
  EXPECT_TRUE(told.empty());
  held.release();
  host.settle_save();  // the first lands and starts the second
  host.settle_save();
  EXPECT_EQ(told, std::vector<bool>({true, true}));
  EXPECT_FALSE(host.is_modified());
  EXPECT_EQ(testshell::rotations(path, 4), std::vector<int>({90, 0, 180, 0}));
}

// What waits for a save to land (a close, a quit) is queued, not waited for: the window's thread
// goes on while the worker is held, and it runs once, after the landing, with the file holding
// the edit; a second Ctrl+S meanwhile is waited for too, and a document closed first still lets
// it run.
TEST_F(HostTest, WhatWaitsForASaveRunsOnceItLandedWithTheEditInTheFile) {
  VELO_REQUIRE_TOOLS("qpdf", "pdfinfo");
  enum Meanwhile { nothing, save_again, close_first };
  struct Case {
    const char* name;
    Meanwhile meanwhile;
    std::vector<int> rotations;
    std::size_t outcomes;
  };
  const Case cases[] = {{"one save", nothing, {90, 0, 0, 0}, 1},
                        {"a second Ctrl+S meanwhile", save_again, {90, 0, 180, 0}, 2},
                        {"the document closed before the landing", close_first, {90, 0, 0, 0}, 0}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file("wait-" + std::to_string(n++) + ".pdf", hosttest::numbered_pages(4));
    VeloDocumentHost host;
    std::string err;
    ASSERT_TRUE(host.open_file(path, &err)) << err;
    velo::Document& doc = *host.document_for_tools();
    ASSERT_TRUE(veloui::doccalls::rotate_pages(doc, {0}, 90));
    HeldSave held;
    std::vector<bool> told;
    const auto done = [&](const DocumentHost::SaveOutcome& r) { told.push_back(r.ok); };
    host.start_save(done);
    held.wait_inside();
    if (c.meanwhile == save_again) {
      ASSERT_TRUE(veloui::doccalls::rotate_pages(doc, {2}, 180));
      host.start_save(done);
    }
    int ran = 0;
    bool saving_when_run = true;
    std::vector<bool> told_when_run;
    host.after_save_lands([&] {
      ++ran;
      saving_when_run = host.save_in_progress();
      told_when_run = told;
    });
    // Back here while the worker is still held: nothing was waited for.
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(host.save_in_progress());
    held.release();
    if (c.meanwhile == close_first) host.close_document();
    while (ran == 0) {
      if (veloui::main_thread_queue().drain() == 0) std::this_thread::yield();
    }
    veloui::main_thread_queue().drain();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(saving_when_run);
    EXPECT_EQ(told_when_run.size(), c.outcomes) << "every save's outcome is told before";
    for (const bool ok : told_when_run) EXPECT_TRUE(ok);
    int status = -1;
    const std::string check = testshell::capture("qpdf --check '" + path + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_EQ(pdfinfo_pages(path), 4);
    EXPECT_EQ(testshell::rotations(path, 4), c.rotations);
    if (c.meanwhile != close_first) {
      EXPECT_FALSE(host.is_modified());
    }
  }
}

// Save As, and a Ctrl+S that has to rebuild the whole file (a page deleted), assemble and check
// on their worker: what is done while they are held there stays in the document, unsaved, and
// out of the file, which is byte for byte what the same save on the window's thread writes; a
// write that fails once the worker is on its way is told, the document keeps its file and its
// edits.
TEST_F(HostTest, SaveAsAndAWholeRebuildWriteTheStateAtThePressFromTheirWorker) {
  VELO_REQUIRE_TOOLS("qpdf", "pdfinfo");
  const std::string eight = file("eight.pdf", hosttest::numbered_pages(8));
  const std::string long_file = dir + "/long.pdf";
  ASSERT_TRUE(join_copies(eight, 126, long_file));
  enum Kind { save_as, rebuild_in_place, save_as_fails };
  struct Case {
    const char* name;
    std::string source;
    int pages;
    Kind kind;
  };
  const Case cases[] = {{"Save As, short", eight, 8, save_as},
                        {"Save As, long", long_file, 1008, save_as},
                        {"Ctrl+S after a page deleted, long", long_file, 1008, rebuild_in_place},
                        {"Save As into a folder removed meanwhile", eight, 8, save_as_fails}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = hosttest::read_bytes(c.source);
    const std::string tag = std::to_string(n++);
    const std::string path = file("apart-" + tag + ".pdf", original);
    const std::string twin = file("apart-twin-" + tag + ".pdf", original);
    const std::string folder = dir + "/apart-folder-" + tag;
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string target = c.kind == rebuild_in_place ? path : folder + "/copy.pdf";
    const auto edit = [&](VeloDocumentHost& h) {
      ASSERT_TRUE(veloui::doccalls::rotate_pages(*h.document_for_tools(), {1}, 90));
      if (c.kind == rebuild_in_place) {
        ASSERT_TRUE(h.delete_pages({5}));
      }
    };

    // The same edit saved on this thread.
    VeloDocumentHost reference;
    std::string err;
    ASSERT_TRUE(reference.open_file(twin, &err)) << err;
    edit(reference);
    const std::string reference_target = c.kind == rebuild_in_place ? twin : dir + "/apart-reference-" + tag + ".pdf";
    const DocumentHost::SaveOutcome sync = c.kind == rebuild_in_place ? reference.save() : reference.save_as(reference_target);
    ASSERT_TRUE(sync.ok) << sync.message;
    EXPECT_EQ(sync.kind, 2) << "a whole rebuild";
    const std::string expected = hosttest::read_bytes(reference_target);

    VeloDocumentHost host;
    ASSERT_TRUE(host.open_file(path, &err)) << err;
    edit(host);
    HeldSave held;
    int told = 0;
    DocumentHost::SaveOutcome got;
    const auto done = [&](const DocumentHost::SaveOutcome& r) {
      ++told;
      got = r;
    };
    if (c.kind == rebuild_in_place) {
      host.start_save(done);
    } else {
      host.start_save_as(target, nullptr, done);
    }
    held.wait_inside();
    EXPECT_TRUE(host.save_in_progress());
    EXPECT_EQ(told, 0);
    ASSERT_TRUE(veloui::doccalls::rotate_pages(*host.document_for_tools(), {3}, 90));
    EXPECT_EQ(hosttest::read_bytes(path), original) << "nothing is written before the check";
    if (c.kind == save_as_fails) {
      ASSERT_EQ(::rmdir(folder.c_str()), 0);
    }
    held.release();
    host.settle_save();
    EXPECT_FALSE(host.save_in_progress());
    ASSERT_EQ(told, 1);
    EXPECT_TRUE(host.is_modified());
    if (c.kind == save_as_fails) {
      EXPECT_FALSE(got.ok);
      EXPECT_FALSE(got.message.empty());
      EXPECT_TRUE(got.offer_save_as);
      EXPECT_EQ(host.document_path(), path) << "the document keeps its file";
      EXPECT_EQ(hosttest::read_bytes(path), original);
      continue;
    }
    ASSERT_TRUE(got.ok) << got.message;
    EXPECT_EQ(got.kind, 2);
    EXPECT_EQ(host.document_path(), target);
    const std::string written = hosttest::read_bytes(target);
    EXPECT_EQ(written, expected) << "the file is the one the save on the window's thread writes";
    int status = -1;
    const std::string check = testshell::capture("qpdf --check '" + target + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << check;
    const int pages = c.kind == rebuild_in_place ? c.pages - 1 : c.pages;
    EXPECT_EQ(pdfinfo_pages(target), pages);
    EXPECT_EQ(testshell::rotations(target, 4), std::vector<int>({0, 90, 0, 0}));
    if (c.kind == save_as) {
      EXPECT_EQ(hosttest::read_bytes(path), original) << "Save As leaves the old file as it was";
    }
    // What was done meanwhile is the document's, still to be saved, to the file it now has.
    ASSERT_TRUE(host.save().ok);
    EXPECT_FALSE(host.is_modified());
    EXPECT_EQ(testshell::rotations(target, 4), std::vector<int>({0, 90, 0, 90}));
  }
}

// A save that hands back the opened bytes (every edit undone; a Save As of an untouched document)
// leaves their write to the worker: back from the call, the save is still in progress, an edit
// made then stays unsaved, and the file once it landed is the opened file byte for byte.
TEST_F(HostTest, TheOpenedBytesAreWrittenByTheWorkerWithTheStateAtThePress) {
  const std::string original = hosttest::numbered_pages(4);
  for (const bool save_as : {false, true}) {
    SCOPED_TRACE(save_as ? "Save As" : "Ctrl+S after an undo");
    const std::string path = file(std::string("opened-") + (save_as ? "as" : "undo") + ".pdf", original);
    const std::string target = save_as ? dir + "/opened-copy.pdf" : path;
    VeloDocumentHost host;
    std::string err;
    ASSERT_TRUE(host.open_file(path, &err)) << err;
    velo::Document& doc = *host.document_for_tools();
    if (!save_as) {
      ASSERT_TRUE(veloui::doccalls::rotate_pages(doc, {0}, 90));
      ASSERT_TRUE(host.save().ok);
      host.undo();
      ASSERT_TRUE(host.is_modified());
    }
    int told = 0;
    DocumentHost::SaveOutcome got;
    const auto done = [&](const DocumentHost::SaveOutcome& r) {
      ++told;
      got = r;
    };
    if (save_as) {
      host.start_save_as(target, nullptr, done);
    } else {
      host.start_save(done);
    }
    EXPECT_EQ(told, 0);
    EXPECT_TRUE(host.save_in_progress());
    ASSERT_TRUE(veloui::doccalls::rotate_pages(doc, {2}, 180));
    while (host.save_in_progress()) {
      if (veloui::main_thread_queue().drain() == 0) std::this_thread::yield();
    }
    ASSERT_EQ(told, 1);
    ASSERT_TRUE(got.ok) << got.message;
    EXPECT_EQ(got.kind, 0);
    EXPECT_TRUE(hosttest::read_bytes(target) == original) << "the file is the opened one";
    EXPECT_EQ(host.document_path(), target);
    EXPECT_TRUE(host.is_modified()) << "the turn made meanwhile is still to be saved";
    ASSERT_TRUE(host.save().ok);
    EXPECT_EQ(testshell::rotations(target, 4), std::vector<int>({0, 0, 180, 0}));
  }
}
