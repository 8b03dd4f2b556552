/*
 * Turns signals into a readable descriptor: the handler writes one byte to a non-blocking pipe,
 * finding its write end in a file-wide variable because a handler receives only the signal number.
 */
#include "services/mcp/signal_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace velomcp {

namespace {

volatile sig_atomic_t g_signal_write_end = -1;

void on_stop_signal(int) {
  const int saved = errno;
  const char byte = 1;
  if (g_signal_write_end >= 0 && ::write(g_signal_write_end, &byte, 1) < 0) {
    // The pipe is full: a wake-up is already waiting.
  }
  // The write may change errno, which the interrupted code could be about to read.
  errno = saved;
}

}  // namespace

struct SignalPipe::Saved {
  struct sigaction actions[4];
};

SignalPipe::SignalPipe(std::initializer_list<int> signals) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  read_end_ = ends[0];
  write_end_ = ends[1];
  g_signal_write_end = write_end_;
  saved_ = new Saved{};
  struct sigaction action{};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : signals) {
    if (count_ == 4) break;
    if (::sigaction(signal, &action, &saved_->actions[count_]) == 0) signals_[count_++] = signal;
  }
}

SignalPipe::~SignalPipe() {
  // Old actions return before the pipe closes, so later signals bypass this handler; after a
  // failed pipe2, count_ is 0 and saved_ stays null.
  for (int i = 0; i < count_; ++i) ::sigaction(signals_[i], &saved_->actions[i], nullptr);
  delete saved_;
  g_signal_write_end = -1;
  if (read_end_ >= 0) ::close(read_end_);
  if (write_end_ >= 0) ::close(write_end_);
}

}  // namespace velomcp
