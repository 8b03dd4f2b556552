// Content-stream parser over QPDF's tokenizer. Every operator's text is a slice of the input
// between two cut points, and the tail is the slice after the last cut, so the list always
// reproduces the input exactly; the token handling only decides where the cuts fall and which
// operands an operator carries.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4  // this code never uses the legacy PointerHolder
#endif
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <charconv>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/model/content.h"
#include "pdf/model/content_limits.h"

namespace pdfc {
namespace {

struct Container {
  bool dict = false;
  size_t open = 0;  // offset of the opening token
  std::vector<Operand> children;
};

// Locale-free reading of a PDF number token; 0 when nothing converts.
bool read_number(const std::string& s, double* out) {
  const char* p = s.data();
  const char* end = p + s.size();
  if (p != end && *p == '+') ++p;
  auto [ptr, ec] = std::from_chars(p, end, *out, std::chars_format::fixed);
  return ptr != p && ec == std::errc();
}

class Parser {
 public:
  Parser(const char* data, size_t length, const ParseLimits& limits)
      : limits_(limits),
        src_(data, length),
        buffer_(reinterpret_cast<unsigned char*>(const_cast<char*>(data)), length),
        text_budget_(length * kContainerTextFactor + kContainerTextAllowance) {}

  ContentList run() {
    // The tokenizer only reads through the buffer, which wraps the caller's bytes uncopied.
    auto input = std::make_shared<BufferInputSource>("pdfc content", &buffer_, false);
    QPDFTokenizer tok;
    tok.allowEOF();
    tok.includeIgnorable();
    try {
      loop(tok, input);
    } catch (const std::exception&) {
      // The tokenizer gave up; whatever follows the last cut stays in the tail.
      ++out_.problems;
    }
    out_.tail.assign(src_.substr(start_));
    return std::move(out_);
  }

 private:
  void loop(QPDFTokenizer& tok, const std::shared_ptr<InputSource>& input) {
    for (;;) {
      const qpdf_offset_t before = input->tell();
      QPDFTokenizer::Token t = tok.readToken(input, "content", true, 0);
      const auto type = t.getType();
      if (type == QPDFTokenizer::tt_eof) break;
      const size_t tok_start = static_cast<size_t>(input->getLastOffset());
      const size_t tok_end = static_cast<size_t>(input->tell());

      if (type == QPDFTokenizer::tt_space) {
        if (after_op_ && stack_.empty() && overflow_ == 0 && operands_.empty() && !out_.ops.empty()) {
          out_.ops.back().text.append(src_.data() + start_, tok_end - start_);
          start_ = tok_end;
        }
        continue;
      }
      if (type == QPDFTokenizer::tt_comment) {
        after_op_ = false;
        continue;
      }
      after_op_ = false;

      switch (type) {
        case QPDFTokenizer::tt_integer:
        case QPDFTokenizer::tt_real: {
          Operand o;
          o.kind = OperandKind::Number;
          o.text.assign(src_.data() + tok_start, tok_end - tok_start);
          if (!read_number(o.text, &o.number) && !read_number(t.getValue(), &o.number)) o.number = 0;
          finish(std::move(o));
          break;
        }
        case QPDFTokenizer::tt_name: {
          Operand o;
          o.kind = OperandKind::Name;
          o.text.assign(src_.data() + tok_start, tok_end - tok_start);
          o.value = t.getValue();
          finish(std::move(o));
          break;
        }
        case QPDFTokenizer::tt_string: {
          Operand o;
          o.kind = OperandKind::String;
          o.text.assign(src_.data() + tok_start, tok_end - tok_start);
          o.value = t.getValue();
          finish(std::move(o));
          break;
        }
        case QPDFTokenizer::tt_bool: {
          Operand o;
          o.kind = OperandKind::Bool;
          o.text.assign(src_.data() + tok_start, tok_end - tok_start);
          o.flag = t.getValue() == "true";
          finish(std::move(o));
          break;
        }
        case QPDFTokenizer::tt_null: {
          Operand o;
          o.kind = OperandKind::Null;
          o.text.assign(src_.data() + tok_start, tok_end - tok_start);
          finish(std::move(o));
          break;
        }
        case QPDFTokenizer::tt_array_open:
        case QPDFTokenizer::tt_dict_open:
          open(type == QPDFTokenizer::tt_dict_open, tok_start);
          break;
        case QPDFTokenizer::tt_array_close:
        case QPDFTokenizer::tt_dict_close:
          close(type == QPDFTokenizer::tt_dict_close, tok_end);
          break;
        case QPDFTokenizer::tt_word:
          keyword(tok, input, t.getValue(), tok_end);
          break;
        default:  // bad token, brace, stray inline-image data
          ++out_.problems;
          break;
      }
      if (type == QPDFTokenizer::tt_bad && input->tell() == before) break;  // no progress possible
      if (out_.ops.size() >= limits_.max_operators || values_ > limits_.max_operand_values) {
        // Budget spent: leave everything after the last operator unparsed, in the tail.
        if (static_cast<size_t>(input->tell()) < src_.size()) ++out_.problems;
        break;
      }
    }
  }

  void open(bool dict, size_t at) {
    if (overflow_ > 0 || stack_.size() >= kMaxOperandDepth) {
      // Too deep: track the bracket so its closer pairs up, but build no tree below here.
      ++overflow_;
      ++out_.problems;
      return;
    }
    stack_.push_back(Container{dict, at, {}});
  }

  void close(bool dict, size_t tok_end) {
    if (overflow_ > 0) {
      --overflow_;
      return;
    }
    if (stack_.empty()) {
      ++out_.problems;
      return;
    }
    Container top = std::move(stack_.back());
    stack_.pop_back();
    if (top.dict != dict) ++out_.problems;
    Operand o;
    o.kind = top.dict ? OperandKind::Dict : OperandKind::Array;
    const size_t len = tok_end - top.open;
    if (len <= text_budget_) {
      o.text.assign(src_.data() + top.open, len);
      text_budget_ -= len;
    } else {
      ++out_.problems;
    }
    o.children = std::move(top.children);
    finish(std::move(o));
  }

  void finish(Operand&& o) {
    if (overflow_ > 0) return;  // inside a value nested too deep
    ++values_;
    if (stack_.empty())
      operands_.push_back(std::move(o));
    else
      stack_.back().children.push_back(std::move(o));
  }

  void keyword(QPDFTokenizer& tok, const std::shared_ptr<InputSource>& input, const std::string& word,
               size_t tok_end) {
    if (!stack_.empty() || overflow_ > 0) {
      ++out_.problems;
      for (Container& c : stack_)
        for (Operand& o : c.children) operands_.push_back(std::move(o));
      stack_.clear();
      overflow_ = 0;
    }
    const OpCode code = op_code(word);
    if (code == OpCode::ID) {
      char sep;
      input->read(&sep, 1);
      tok.expectInlineImage(input);
      QPDFTokenizer::Token data = tok.readToken(input, "inline image", true, 0);
      if (data.getType() != QPDFTokenizer::tt_inline_image) ++out_.problems;
      emit(code, static_cast<size_t>(input->tell()));
      return;
    }
    emit(code, tok_end);
    after_op_ = true;
  }

  void emit(OpCode code, size_t end) {
    if (end < start_) end = start_;
    if (end > src_.size()) end = src_.size();
    Op op;
    op.text.assign(src_.data() + start_, end - start_);
    op.code = code;
    op.operands = std::move(operands_);
    operands_.clear();
    out_.ops.push_back(std::move(op));
    start_ = end;
  }

  const ParseLimits limits_;
  const std::string_view src_;
  Buffer buffer_;
  size_t text_budget_;
  ContentList out_;
  size_t start_ = 0;
  std::vector<Operand> operands_;
  std::vector<Container> stack_;
  size_t overflow_ = 0;  // brackets open beyond kMaxOperandDepth
  size_t values_ = 0;  // operand values made so far
  bool after_op_ = false;
};

}  // namespace

ParseLimits default_parse_limits() { return ParseLimits{kMaxOperators, kMaxOperandValues}; }

ContentList parse_content(const char* data, size_t length, const ParseLimits& limits) {
  if (length == 0 || data == nullptr) return ContentList{};
  Parser parser(data, length, limits);
  return parser.run();
}

ContentList parse_content(const char* data, size_t length) {
  return parse_content(data, length, default_parse_limits());
}

}  // namespace pdfc
