#include "host/read_ahead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "foundation/allocator.h"
#include "foundation/file_read.h"
#include "foundation/log.h"
#include "foundation/perf_trace.h"
#include "foundation/threads.h"

namespace veloui {

namespace {

// A document opens at 100 %: on a screen of one device pixel per point, the window asks for its
// first page's raster at this scale. On another screen the window draws its own.
constexpr double kOpeningPageScale = 1.0;

// From this many pages the whole page tree takes longer to read than page 1 takes to draw: the
// page is then found and drawn on a thread of its own while the model is read. Below it, the
// model is made first and the page drawn from it, as one thread does sooner.
constexpr long long kPagesForFirstPageBeside = 1000;

// A PDF's header lies within its first kilobyte; anything else goes the import's way, which
// reads the file itself.
bool starts_as_pdf(const velo::FileBytes& bytes) {
  return std::string_view(bytes.data(), std::min<std::size_t>(bytes.size(), 1024)).find("%PDF-") != std::string_view::npos;
}

double this_threads_processor_ms() {
  struct timespec t {};
  if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

}  // namespace

void DocumentReadAhead::start(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_ || path.empty()) return;
    started_ = running_ = true;
    path_ = path;
  }
  try {
    std::thread([this, path] {
      velo::name_this_thread("velo-read");
      velo::use_c_numbers_on_this_thread();
      read(path);
    }).detach();
  } catch (const std::exception&) {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    given_up_ = true;
  }
}

void DocumentReadAhead::set_page_patience(std::chrono::milliseconds patience) {
  std::lock_guard<std::mutex> lock(mutex_);
  page_patience_ = std::max(patience, std::chrono::milliseconds(0));
}

void DocumentReadAhead::set_while_waiting(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(mutex_);
  while_waiting_ = std::move(work);
}

namespace {

// VELO_READ_AHEAD_HOLD names a FIFO the reading waits on (one byte or the writer's close) before
// it reads the file, VELO_READ_AHEAD_MODEL_HOLD one it waits on once the model is read, before
// handing it over: a test holds the model back, to see the window without it.
void hold_for_test(const char* variable) {
  const char* hold = std::getenv(variable);
  if (!hold || !*hold) return;
  // Only a FIFO: a device or a file named here would stall or read something else.
  struct stat named {};
  if (::lstat(hold, &named) != 0 || !S_ISFIFO(named.st_mode)) return;
  const int fd = ::open(hold, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char byte = 0;
  while (::read(fd, &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(fd);
}

}  // namespace

void DocumentReadAhead::read(std::string path) {
  hold_for_test("VELO_READ_AHEAD_HOLD");
  std::optional<velo::Document::ReadModel> model;
  struct stat info {};
  velo::FileBytes bytes;
  velo::ContentDigest digest;
  if (velo::Document::readDocumentFile(path, &bytes, &info) && S_ISREG(info.st_mode) && starts_as_pdf(bytes)) {
    // A save compares the digest with the file's bytes when the file's status changed, to tell
    // new contents from a chmod or a link. Hashing a long file takes as long as reading a third
    // of its page tree: it is made beside the model, after the first page, from the file as read.
    velo::ContentDigest digest_beside;
    bool digest_started = false;
    // The parse's objects take about a third of the file's size (a 21 MB book's, 7 MB), and the
    // first page's fonts and images some more.
    velo::widen_this_threads_arena(std::clamp<std::size_t>(std::size_t(info.st_size) / 2, std::size_t(2) << 20,
                                                           std::size_t(32) << 20));
    // The first page beside, over bytes of its own: the model's open may replace its bytes.
    std::optional<velo::Document::ReadModel> first;
    std::thread beside;
    try {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        drawing_beside_ = true;
      }
      beside = std::thread([this, &first, &digest_beside, path, info] {
        velo::name_this_thread("velo-first");
        velo::use_c_numbers_on_this_thread();
        velo::FileBytes again;
        struct stat again_info {};
        std::optional<velo::Document::ReadModel> found;
        if (velo::Document::readDocumentFile(path, &again, &again_info) && velo::same_file_status(again_info, info)) {
          const std::int64_t at = velo::perf_begin();
          velo::Document::ReadModel page = velo::Document::readFirstPage(std::move(again), kPagesForFirstPageBeside);
          velo::perf_end(at, "read ahead: page 1 found beside", page.ok() ? nullptr : "left to the model");
          if (page.ok() && !beside_hurry_.load(std::memory_order_acquire)) {
            velo::Document::drawOpeningPage(page, kOpeningPageScale, &beside_hurry_);
            found = std::move(page);
          }
        }
        std::shared_ptr<const velo::Document::OpeningPage> shown =
            found ? velo::Document::openingPage(*found, kOpeningPageScale) : nullptr;
        std::function<void()> drawn;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          drawing_beside_ = false;
          first = std::move(found);
          if (shown && !given_up_ && running_ && !model_made_) {
            opening_page_ = std::move(shown);
            drawn = std::move(first_page_drawn_);
            first_page_drawn_ = nullptr;
          }
        }
        ended_.notify_all();
        if (drawn) {
          try {
            drawn();
          } catch (...) {
            // Only a picture ahead of the document: the open shows the page anyway.
          }
        }
        const std::int64_t hashing = velo::perf_begin();
        try {
          digest_beside = velo::file_digest_as_read(path, info);
        } catch (...) {
          // Unknown: a save then takes a moved status for new contents.
        }
        velo::perf_end(hashing, "read ahead: the file's digest", digest_beside.known ? nullptr : "not the file read");
      });
      digest_started = true;
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> lock(mutex_);
      drawing_beside_ = false;
    }
    if (!digest_started) {
      digest = velo::digest_of(bytes.view());
      bytes.let_pages_go();
    }
    std::int64_t mark = velo::perf_begin();
    velo::Document::ReadModel read = velo::Document::readModel(std::move(bytes), "");
    velo::perf_end(mark, "read ahead: the model", nullptr);
    hold_for_test("VELO_READ_AHEAD_MODEL_HOLD");
    {
      std::lock_guard<std::mutex> lock(mutex_);
      model_made_ = true;
    }
    ended_.notify_all();
    // A model of fewer pages than the page beside is drawn for has that thread decline on its
    // own: this one draws the page now rather than wait for it to end.
    const bool beside_serves =
        read.ok() && read.doc->model.page_order.size() >= std::size_t(kPagesForFirstPageBeside);
    const auto end_beside = [&beside, &first] {
      if (beside.joinable()) beside.join();
      first.reset();
    };
    bool drawn = false;
    if (beside_serves) {
      if (beside.joinable()) beside.join();
      if (first) drawn = velo::Document::takeOpeningPage(read, *first);
      first.reset();
    }
    // The first page and then the signatures are made ahead only while nobody waits: a taker
    // waiting for the model would wait for them too, where the window draws the page as soon as
    // it has the model and reads the signatures after its first frame.
    const auto waited_for = [this] {
      std::lock_guard<std::mutex> lock(mutex_);
      return waited_for_;
    };
    const auto drawing = [this](bool now) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        drawing_page_ = now && !waited_for_;
        if (drawing_page_) return true;
      }
      ended_.notify_all();
      return false;
    };
    if (!drawn && read.ok() && drawing(true)) velo::Document::drawOpeningPage(read, kOpeningPageScale, &hurry_);
    drawing(false);
    // On a busy machine the wall times above say little: what the thread itself ran does.
    if (velo::perf_enabled()) velo::perf_record("read ahead: processor to the first page", this_threads_processor_ms(), nullptr);
    // The signatures are worth no wait: a taker has the walk end at its next field. A form
    // without /SigFlags (a book's many text fields) is walked by the document when asked, after
    // the first frame, rather than competing with it here.
    if (read.ok() && !waited_for() && velo::Document::signaturesWorthReadingAhead(read)) {
      mark = velo::perf_begin();
      velo::Document::readSignatures(read, &hurry_);
      velo::perf_end(mark, "read ahead: the signatures", read.signatures ? nullptr : "given up");
    }
    beside_hurry_.store(true, std::memory_order_release);
    end_beside();
    if (digest_started) digest = digest_beside;
    if (read.ok()) model = std::move(read);
  }
  std::function<void()> done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A model nobody will take goes before the thread counts as ended: an exit waiting for it
    // must not meet it half destroyed.
    if (given_up_)
      model.reset();
    else
      model_ = std::move(model);
    read_as_ = info;
    digest_ = digest;
    running_ = false;
    done = std::move(when_read_);
    when_read_ = nullptr;
    ended_.notify_all();
  }
  if (done) {
    try {
      done();
    } catch (...) {
      // The open it tells waits for the reading itself.
    }
  }
}

bool DocumentReadAhead::when_read(const std::string& path, std::function<void()> done) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!done || !started_ || given_up_ || !running_ || model_made_ || promised_ || waited_for_ || path_ != path)
    return false;
  promised_ = true;
  when_read_ = std::move(done);
  return true;
}

std::optional<velo::Document::ReadModel> DocumentReadAhead::take(const std::string& path, struct stat* read_as_out,
                                                                 velo::ContentDigest* digest_out) {
  std::optional<velo::Document::ReadModel> model;
  struct stat read_as {};
  velo::ContentDigest digest;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_ || given_up_) return std::nullopt;
    if (path_ != path) {
      // Another file opens first: a reading still running drops its model itself.
      given_up_ = true;
      opening_page_.reset();
      first_page_drawn_ = nullptr;
      hurry_.store(true, std::memory_order_release);
      beside_hurry_.store(true, std::memory_order_release);
      model = std::move(model_);
      model_.reset();
      lock.unlock();
      return std::nullopt;
    }
    waited_for_ = true;
    // Only a first page being drawn is worth waiting for; the signatures' walk ends at its next
    // field.
    const bool patient = page_patience_.count() > 0 && drawing_page_;
    if (!patient) hurry_.store(true, std::memory_order_release);
    const std::int64_t mark = velo::perf_begin();
    const bool was_running = running_;
    if (running_ && while_waiting_) {
      const std::function<void()> work = std::move(while_waiting_);
      while_waiting_ = nullptr;
      lock.unlock();
      try {
        work();
      } catch (...) {
        // Only a head start: the wait goes on without it.
      }
      lock.lock();
    }
    // A first page drawn beside the model's reading goes on while the model is read: the window
    // could draw it no sooner.
    ended_.wait(lock, [this] { return !running_ || model_made_; });
    // A first page being drawn ahead is worth a frame's wait: the window shows it first, and cut
    // short it is drawn again from its start. Only then does the draw end at its next operator.
    if (page_patience_.count() > 0 && running_ && (patient || drawing_beside_))
      ended_.wait_for(lock, page_patience_, [this] { return !running_ || (!drawing_page_ && !drawing_beside_); });
    hurry_.store(true, std::memory_order_release);
    beside_hurry_.store(true, std::memory_order_release);
    ended_.wait(lock, [this] { return !running_; });
    velo::perf_end(mark, "read ahead: taken", was_running ? "after a wait" : "ready");
    given_up_ = true;
    opening_page_.reset();
    first_page_drawn_ = nullptr;
    model = std::move(model_);
    model_.reset();
    read_as = read_as_;
    digest = digest_;
  }
  if (!model) return std::nullopt;
  struct stat now {};
  if (::stat(path.c_str(), &now) != 0 || !velo::same_file_status(now, read_as)) {
    velo::log_line("read ahead: the file changed after it was read; it is read again");
    return std::nullopt;
  }
  if (read_as_out) *read_as_out = read_as;
  if (digest_out) *digest_out = digest;
  return model;
}

std::shared_ptr<const velo::Document::OpeningPage> DocumentReadAhead::opening_page(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (given_up_ || path_ != path) return nullptr;
  return opening_page_;
}

void DocumentReadAhead::when_first_page(std::function<void()> drawn) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (given_up_ || opening_page_) return;
  first_page_drawn_ = std::move(drawn);
}

void DocumentReadAhead::wait_until_read() {
  std::unique_lock<std::mutex> lock(mutex_);
  ended_.wait(lock, [this] { return !running_; });
}

void DocumentReadAhead::drop(bool wait) {
  std::optional<velo::Document::ReadModel> dropped;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!started_ || (promised_ && !wait)) return;
  given_up_ = true;
  opening_page_.reset();
  first_page_drawn_ = nullptr;
  hurry_.store(true, std::memory_order_release);
  beside_hurry_.store(true, std::memory_order_release);
  if (wait) ended_.wait(lock, [this] { return !running_; });
  dropped = std::move(model_);
  model_.reset();
  lock.unlock();
}

DocumentReadAhead& document_read_ahead() {
  // Never destroyed: a reading still running at a hasty exit must not meet a destroyed object.
  static DocumentReadAhead* const ahead = new DocumentReadAhead();
  return *ahead;
}

}  // namespace veloui
