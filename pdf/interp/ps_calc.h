// The interpreter's type 4 (PostScript calculator) machine: a brace-delimited program of
// numbers, operators and procedures run on an operand stack.
//
// Rules that differ from PostScript and are relied on: booleans are the numbers 1 and 0;
// division by zero gives 0, logarithms take max(x, 1e-12), square roots max(x, 0); "round"
// rounds halves away from zero; right shifts are arithmetic. The operator names are those of
// the colour subsystem's calculator (colr::ps_op_code); the numbering here is the
// interpreter's own (3 .. 44).
//
// A parsed calculator is immutable: one may run many times and from several threads. Nothing
// throws. Each run has its own stack and a step budget (limits::kMaxCalcSteps).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pdfi {

class PsCalc {
 public:
  struct Token {
    int kind = 0;  // 0 number, 1 "{", 2 "}", 3..44 operator code
    double number = 0;
  };
  struct Entry {
    bool proc = false;
    double number = 0;
    int first = 0, end = 0;  // procedure body tokens [first, end)
  };
  // The operand stack: one block sized before a run for the deepest stack the run's checks allow,
  // so that a push never tests for growth (a tint transform runs once per image sample).
  class EntryStack {
   public:
    using Item = Entry;
    static double num(const Entry& e) { return e.proc ? 0.0 : e.number; }
    static Entry make(double v) { return Entry{false, v, 0, 0}; }
    void reset(std::size_t capacity) {
      if (capacity > capacity_) {
        data_ = std::make_unique<Entry[]>(capacity);
        capacity_ = capacity;
      }
      size_ = 0;
    }
    std::size_t size() const { return size_; }
    void push_back(const Entry& e) { data_[size_++] = e; }
    void pop_back() { --size_; }
    Entry& back() { return data_[size_ - 1]; }
    Entry& below() { return data_[size_ - 2]; }
    void spill() {}  // all entries are in storage
    void fill() {}
    Entry& operator[](std::size_t i) { return data_[i]; }
    Entry* begin() { return data_.get(); }
    Entry* end() { return data_.get() + size_; }

   private:
    std::unique_ptr<Entry[]> data_;
    std::size_t capacity_ = 0, size_ = 0;
  };
  struct Stack {
    EntryStack items;
    std::uint64_t steps = 0;
    bool budget_hit = false;
  };

  // Tokenizes and matches braces; sets and returns valid().
  bool parse(const std::string& program);
  // m inputs (in[0] deepest) to n outputs. False when invalid, n <= 0, on any run failure,
  // or when the step budget is spent (then *budget_hit is set when given).
  bool run(const double* in, int m, double* out, int n, bool* budget_hit = nullptr) const;
  // run() for `count` input tuples at once: tuple i at in[i * m], its results at out[i * n],
  // ok[i] whether its run succeeded; each tuple gives what run() gives it alone. Short compiled
  // programs run the tuples in lock-step, each instruction over all those at it, so that the
  // serial chain of one overlaps the others'.
  void run_many(const double* in, int m, double* out, int n, int count, std::uint8_t* ok,
                bool* budget_hit = nullptr) const;
  // Operator code of a name (3 .. 44), or -1.
  static int op_code(const std::string& name);

  bool valid() const { return valid_; }
  const std::vector<Token>& tokens() const { return tokens_; }

  bool run_range(int first, int end, Stack& stack, int depth) const;
  bool apply(int code, Stack& stack, int depth) const;

 private:
  // Programs whose every procedure stands right before the if or ifelse that runs it are also
  // compiled to jumps over a plain number stack: a tint transform runs once per image sample.
  struct Instr {
    int code = 0;  // 0 push `number`, an operator code, or -1 jump to `target`
    double number = 0;
    int target = 0;  // if and ifelse: where a false condition goes
  };
  bool compile_range(int first, int end, int depth);
  bool run_compiled(const double* in, int m, double* out, int n, bool* budget_hit) const;

  std::vector<Token> tokens_;
  std::vector<int> match_;
  std::vector<Instr> compiled_;
  bool compiled_ok_ = false;
  bool has_copy_ = false;
  bool valid_ = false;
};

}  // namespace pdfi
