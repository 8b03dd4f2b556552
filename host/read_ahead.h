// The document named first on the command line, read on a thread of its own while the window is
// being built, so that the open finds its model made instead of parsing the file then.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "document/document.h"
#include "foundation/content_digest.h"

namespace veloui {

class DocumentReadAhead {
 public:
  // Starts reading `path` (absolute) when it is a regular file that starts as a PDF does; a
  // reading is started once. Any thread.
  void start(const std::string& path);
  // The model read for `path`, waiting for the reading to end, when it opened and the file is
  // still the one that was read (the same file, size and times); nothing otherwise. The reading
  // is given up whatever the path: it serves one open only. *read_as, when given, receives the
  // file's status as it was read, *digest the digest of the bytes read.
  std::optional<velo::Document::ReadModel> take(const std::string& path, struct stat* read_as = nullptr,
                                                velo::ContentDigest* digest = nullptr);
  // How long take() waits for a first page being drawn ahead before it has the draw end at its
  // next operator (a frame's time unless set; zero ends it at once).
  void set_page_patience(std::chrono::milliseconds patience);
  // Work take() does before it waits for a reading still running, once; on the taker's thread.
  void set_while_waiting(std::function<void()> work);
  // When the reading of `path` has no model yet, has `done` called (on the reading's thread)
  // once it ends, and true: the window then shows its frame rather than wait in take(), and
  // takes the model when told. False, and `done` never called, when no such reading runs (none
  // started, another file, given up, or the model made already and take() worth its wait). A
  // reading so promised is not given up by drop(false). Any thread; once.
  bool when_read(const std::string& path, std::function<void()> done);
  // Page 1 of `path` as drawn beside a long document's model while that is read: what the
  // window shows until it opens the document. Null before it is drawn, once the reading is taken
  // or given up, and for another file. Any thread.
  std::shared_ptr<const velo::Document::OpeningPage> opening_page(const std::string& path);
  // Has `drawn` called once, on the thread that drew it, when that page 1 is drawn; never when
  // none is. Any thread; a later call replaces an earlier one not yet called.
  void when_first_page(std::function<void()> drawn);
  // Waits for a reading started to end, keeping what it read.
  void wait_until_read();
  // Gives up a reading nobody took. `wait` waits for its thread to end, as the exit must; without
  // it a reading still running ends on its own and drops what it read, unless promised to an
  // open (when_read).
  void drop(bool wait);
  // The object outlives its thread: drop(true) before destroying one that started.

 private:
  void read(std::string path);

  std::mutex mutex_;
  std::condition_variable ended_;
  bool started_ = false, running_ = false, given_up_ = false;
  bool waited_for_ = false;  // the window waits in take()
  bool drawing_page_ = false;  // the first page is being drawn ahead (what a taker's patience is for)
  std::chrono::milliseconds page_patience_{16};
  // Set by whoever wants the reading to end now (a taker past its patience, a drop): the first
  // page drawn ahead stops at its next operator, so the window never waits for a whole page it
  // can draw itself.
  std::atomic<bool> hurry_{false};
  // A long document's first page is drawn beside the reading of its model, from a model of that
  // page alone: it stops at its next operator once this is set (a drop, or a taker that waited
  // a frame past the model for it).
  std::atomic<bool> beside_hurry_{false};
  bool model_made_ = false;  // the reading has the model; what runs now is the first page or the signatures
  bool drawing_beside_ = false;  // the first page is being found or drawn beside the model's reading
  std::function<void()> while_waiting_;
  std::function<void()> when_read_;  // see when_read()
  std::function<void()> first_page_drawn_;  // see when_first_page()
  std::shared_ptr<const velo::Document::OpeningPage> opening_page_;
  bool promised_ = false;
  std::string path_;
  struct stat read_as_ {};
  velo::ContentDigest digest_;
  std::optional<velo::Document::ReadModel> model_;
};

// The process's reading ahead, which the window's first open takes.
DocumentReadAhead& document_read_ahead();

}  // namespace veloui
