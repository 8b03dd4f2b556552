// A self-pipe fed by signal handlers, so that a poll loop ends the way it ends at end of input.
#pragma once

#include <initializer_list>

namespace velomcp {

class SignalPipe {
 public:
  // Installs the handlers; they are restored by the destructor. One instance at a time.
  explicit SignalPipe(std::initializer_list<int> signals);
  ~SignalPipe();
  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;

  // Readable once a signal arrived; -1 when the pipe could not be made.
  int fd() const { return read_end_; }

 private:
  int read_end_ = -1;
  int write_end_ = -1;
  int signals_[4] = {0, 0, 0, 0};
  int count_ = 0;
  struct Saved;
  Saved* saved_ = nullptr;
};

}  // namespace velomcp
