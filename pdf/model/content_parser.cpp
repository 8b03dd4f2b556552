// Content-stream parser. Every operator's text is a slice of the input between two cut points,
// and the tail is the slice after the last cut, so the list always reproduces the input exactly;
// the token handling only decides where the cuts fall and which operands an operator carries.
//
// Tokens are read by a scanner of our own for the plain forms that make up nearly all content
// (numbers, names without escapes, keywords, brackets, strings with the common escapes); for
// anything else it hands the position to QPDF's tokenizer, whose reading it must match exactly
// (the tests hold the two readings equal). QPDF's tokenizer alone took a quarter of a text
// page's drawing time.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4  // this code never uses the legacy PointerHolder
#endif
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/model/content.h"
#include "pdf/model/content_limits.h"
#include "pdf/model/content_reference.h"
#include "pdf/model/content_runs.h"

namespace pdfc {
namespace {

struct Container {
  bool dict = false;
  size_t open = 0;  // offset of the opening token
  std::vector<Operand> children;
};

// Locale-free reading of a PDF number token; 0 when nothing converts.
bool read_number(std::string_view s, double* out) {
  const char* p = s.data();
  const char* end = p + s.size();
  if (p != end && *p == '+') ++p;
  {
    // Most numbers of a content stream have a few digits: read as an integer over a power of
    // ten, both exact below 2^53 and 10^22, the quotient is the correctly rounded value that
    // from_chars gives, at a fraction of its cost.
    static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* q = p;
    const bool negative = q != end && *q == '-';
    if (negative) ++q;
    std::uint64_t mantissa = 0;
    int seen = 0, significant = 0, fraction = 0;
    bool point = false;
    for (; q != end; ++q) {
      const char c = *q;
      if (c >= '0' && c <= '9') {
        ++seen;
        if (point) ++fraction;
        if (mantissa != 0 || c != '0') {
          mantissa = mantissa * 10 + std::uint64_t(c - '0');
          ++significant;
        }
      } else if (c == '.' && !point) {
        point = true;
      } else {
        break;
      }
    }
    if (seen > 0 && significant <= 15 && fraction <= 22) {
      const double v = double(mantissa) / kTens[fraction];
      *out = negative ? -v : v;
      return true;
    }
  }
  auto [ptr, ec] = std::from_chars(p, end, *out, std::chars_format::fixed);
  return ptr != p && ec == std::errc();
}

// Byte classes of the scanner. Only the four common white-space bytes end a token here: the
// others (NUL, form feed), braces and bytes outside printable ASCII send the token to QPDF.
bool plain_space(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool ends_token(unsigned char c) {
  return plain_space(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '/' ||
         c == '%';
}
bool regular(unsigned char c) { return c > ' ' && c < 0x7f && !ends_token(c) && c != '{' && c != '}'; }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

using TokenType = QPDFTokenizer::token_type_e;

class Parser {
 public:
  Parser(const char* data, size_t length, const ParseLimits& limits, bool scan)
      : limits_(limits),
        src_(data, length),
        buffer_(reinterpret_cast<unsigned char*>(const_cast<char*>(data)), length),
        text_budget_(length * kContainerTextFactor + kContainerTextAllowance),
        scan_(scan) {}

  ContentList run() {
    // The tokenizer only reads through the buffer, which wraps the caller's bytes uncopied.
    input_ = std::make_shared<BufferInputSource>("pdfc content", &buffer_, false);
    tok_.allowEOF();
    tok_.includeIgnorable();
    drive();
    out_.tail.assign(src_.substr(start_));
    return std::move(out_);
  }

  // Hands the operators to `take` in runs of `run_ops` as they are parsed; the last run has
  // the tail. Each run is parsed inside `let_go` when given. False when `take` stopped the
  // parse or `let_go` refused.
  bool run_in_parts(size_t run_ops, const std::function<bool(ContentList&)>& take, const LetGo* let_go) {
    run_ops_ = run_ops < 2 ? 2 : run_ops;
    take_ = &take;
    let_go_ = let_go && *let_go ? let_go : nullptr;
    ContentList last = run();
    return !stopped_ && take(last);
  }

 private:
  // Parses a run at a time and hands each over between them, so that a caller may parse with
  // its document let go and take the operators with it held.
  void drive() {
    for (;;) {
      bool full = false;
      const std::function<void()> parse = [this, &full] {
        try {
          full = parse_on();
        } catch (const std::exception&) {
          // The tokenizer gave up; whatever follows the last cut stays in the tail.
          ++out_.problems;
        }
      };
      if (!let_go_) {
        parse();
      } else if (!(*let_go_)(parse)) {
        stopped_ = true;
        return;
      }
      if (!full) return;
      try {
        if (!hand_over()) return;
      } catch (const std::exception&) {
        ++out_.problems;
        return;
      }
      if (spent()) {
        spend();
        return;
      }
    }
  }

  bool spent() const {
    return ops_handed_ + out_.ops.size() >= limits_.max_operators || values_ > limits_.max_operand_values;
  }
  // Budget spent: everything after the last operator is left unparsed, in the tail.
  void spend() {
    if (pos_ < src_.size()) ++out_.problems;
  }

  // Parses on from where the last run ended: true when a run is ready to hand over, false
  // when the parse has ended.
  bool parse_on() {
    size_t& pos = pos_;
    for (;;) {
      TokenType type;
      size_t tok_start = pos, tok_end = pos;
      bool stuck = false;
      qpdf_token_ = !scan_ || !scan(pos, &type, &tok_end);
      if (qpdf_token_) {
        input_->seek(static_cast<qpdf_offset_t>(pos), SEEK_SET);
        QPDFTokenizer::Token t = tok_.readToken(input_, "content", true, 0);
        type = t.getType();
        if (type == QPDFTokenizer::tt_eof) return false;
        tok_start = static_cast<size_t>(input_->getLastOffset());
        tok_end = static_cast<size_t>(input_->tell());
        value_ = t.getValue();
        stuck = type == QPDFTokenizer::tt_bad && tok_end == pos;
      } else if (type == QPDFTokenizer::tt_eof) {
        return false;
      }
      pos = token(type, tok_start, tok_end);
      if (stuck) return false;  // no progress possible
      if (take_ && out_.ops.size() >= run_ops_) return true;
      if (spent()) {
        spend();
        return false;
      }
    }
  }

  // Reads the token at `pos` when it has a plain form: its type and end, and in `value_` a
  // name's or string's value or a keyword. False leaves the token to QPDF.
  bool scan(size_t pos, TokenType* type, size_t* end) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src_.data());
    const size_t n = src_.size();
    if (pos >= n) {
      *type = QPDFTokenizer::tt_eof;
      return true;
    }
    const unsigned char c = s[pos];
    size_t p = pos;
    if (plain_space(c)) {
      while (p < n && plain_space(s[p])) ++p;
      *type = QPDFTokenizer::tt_space;
      *end = p;
      return true;
    }
    auto ended = [&](size_t at) { return at >= n || ends_token(s[at]); };
    switch (c) {
      case '[':
      case ']':
        *type = c == '[' ? QPDFTokenizer::tt_array_open : QPDFTokenizer::tt_array_close;
        *end = pos + 1;
        return true;
      case '<':
        if (pos + 1 < n && s[pos + 1] == '<') {
          *type = QPDFTokenizer::tt_dict_open;
          *end = pos + 2;
          return true;
        }
        return scan_hex(pos, type, end);
      case '>':
        if (pos + 1 < n && s[pos + 1] == '>') {
          *type = QPDFTokenizer::tt_dict_close;
          *end = pos + 2;
          return true;
        }
        return false;
      case '(':
        return scan_literal(pos, type, end);
      case '/':
        ++p;
        while (p < n && regular(s[p]) && s[p] != '#') ++p;
        if (p == pos + 1 || !ended(p)) return false;
        value_.assign(src_.data() + pos, p - pos);
        *type = QPDFTokenizer::tt_name;
        *end = p;
        return true;
      default:
        break;
    }
    if (digit(c) || c == '+' || c == '-' || c == '.') {
      if (c == '+' || c == '-') ++p;
      size_t digits = 0;
      while (p < n && digit(s[p])) ++p, ++digits;
      if (p < n && s[p] == '.') {
        ++p;
        while (p < n && digit(s[p])) ++p, ++digits;
      }
      if (digits == 0 || !ended(p)) return false;
      *type = QPDFTokenizer::tt_real;
      *end = p;
      return true;
    }
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\'' || c == '"') {
      while (p < n && regular(s[p])) ++p;
      if (!ended(p)) return false;
      value_.assign(src_.data() + pos, p - pos);
      *type = value_ == "true" || value_ == "false" ? QPDFTokenizer::tt_bool
              : value_ == "null"                    ? QPDFTokenizer::tt_null
                                                    : QPDFTokenizer::tt_word;
      *end = p;
      return true;
    }
    return false;
  }

  // A literal string with balanced parentheses and the escapes \n \r \t \b \f \( \) \\ and
  // octal codes up to 255; carriage returns, line continuations and other escapes go to QPDF.
  bool scan_literal(size_t pos, TokenType* type, size_t* end) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src_.data());
    const size_t n = src_.size();
    value_.clear();
    int depth = 1;
    for (size_t p = pos + 1; p < n; ++p) {
      unsigned char c = s[p];
      if (c == '\r') return false;
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) {
          *type = QPDFTokenizer::tt_string;
          *end = p + 1;
          return true;
        }
      } else if (c == '\\') {
        if (++p >= n) return false;
        c = s[p];
        switch (c) {
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          case 't': c = '\t'; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case '(': case ')': case '\\': break;
          default: {
            if (c < '0' || c > '7') return false;
            unsigned code = c - '0';
            for (int k = 0; k < 2 && p + 1 < n && s[p + 1] >= '0' && s[p + 1] <= '7'; ++k) code = code * 8 + (s[++p] - '0');
            if (code > 255) return false;
            c = static_cast<unsigned char>(code);
          }
        }
      }
      value_.push_back(static_cast<char>(c));
    }
    return false;
  }

  // A hexadecimal string of digits and plain white space; an odd last digit counts as if a 0
  // followed it.
  bool scan_hex(size_t pos, TokenType* type, size_t* end) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src_.data());
    const size_t n = src_.size();
    value_.clear();
    int high = -1;
    for (size_t p = pos + 1; p < n; ++p) {
      const unsigned char c = s[p];
      if (c == '>') {
        if (high >= 0) value_.push_back(static_cast<char>(high << 4));
        *type = QPDFTokenizer::tt_string;
        *end = p + 1;
        return true;
      }
      if (plain_space(c)) continue;
      const int v = hex_value(c);
      if (v < 0) return false;
      if (high < 0) {
        high = v;
      } else {
        value_.push_back(static_cast<char>((high << 4) | v));
        high = -1;
      }
    }
    return false;
  }

  // Takes one token into the list; the position after it (past an inline image's data).
  size_t token(TokenType type, size_t tok_start, size_t tok_end) {
    if (type == QPDFTokenizer::tt_space) {
      if (after_op_ && stack_.empty() && overflow_ == 0 && operands_.empty() && !out_.ops.empty()) {
        out_.ops.back().text.append(src_.data() + start_, tok_end - start_);
        start_ = tok_end;
      }
      return tok_end;
    }
    after_op_ = false;
    const std::string_view raw(src_.data() + tok_start, tok_end - tok_start);
    switch (type) {
      case QPDFTokenizer::tt_comment:
        break;
      case QPDFTokenizer::tt_word:
        // A lone sign or point is the number 0, as other readers take it ("-(e)" in a TJ array).
        if (raw != "-" && raw != "+" && raw != ".") return keyword(value_, tok_end);
        [[fallthrough]];
      case QPDFTokenizer::tt_integer:
      case QPDFTokenizer::tt_real: {
        Operand o;
        o.kind = OperandKind::Number;
        o.text.assign(raw);
        if (!read_number(raw, &o.number) && !(qpdf_token_ && read_number(value_, &o.number))) o.number = 0;
        finish(std::move(o));
        break;
      }
      case QPDFTokenizer::tt_name:
      case QPDFTokenizer::tt_string: {
        Operand o;
        o.kind = type == QPDFTokenizer::tt_name ? OperandKind::Name : OperandKind::String;
        o.text.assign(raw);
        o.value = value_;
        finish(std::move(o));
        break;
      }
      case QPDFTokenizer::tt_bool: {
        Operand o;
        o.kind = OperandKind::Bool;
        o.text.assign(raw);
        o.flag = value_ == "true";
        finish(std::move(o));
        break;
      }
      case QPDFTokenizer::tt_null: {
        Operand o;
        o.kind = OperandKind::Null;
        o.text.assign(raw);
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
      default:  // bad token, brace, stray inline-image data
        ++out_.problems;
        break;
    }
    return tok_end;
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

  size_t keyword(std::string_view word, size_t tok_end) {
    if (!stack_.empty() || overflow_ > 0) {
      ++out_.problems;
      for (Container& c : stack_)
        for (Operand& o : c.children) operands_.push_back(std::move(o));
      stack_.clear();
      overflow_ = 0;
    }
    const OpCode code = op_code(word);
    if (code == OpCode::ID) {
      // Data whose length the dictionary gives ends there when "EI" follows it: bytes inside
      // it that read as "EI" and content do not cut the image short.
      if (const size_t known = known_image_end(tok_end)) {
        emit(code, known);
        return known;
      }
      input_->seek(static_cast<qpdf_offset_t>(tok_end), SEEK_SET);
      char sep;
      input_->read(&sep, 1);
      tok_.expectInlineImage(input_);
      QPDFTokenizer::Token data = tok_.readToken(input_, "inline image", true, 0);
      if (data.getType() != QPDFTokenizer::tt_inline_image) ++out_.problems;
      const size_t after = static_cast<size_t>(input_->tell());
      emit(code, after);
      return after;
    }
    emit(code, tok_end);
    after_op_ = true;
    return tok_end;
  }

  // The end of an inline image's data (before white space and "EI") when its dictionary, the
  // operands so far, gives its length (/L), or names no filter and gives the size, bits and a
  // device or palette colour space (a later key wins, as in the image dictionary); 0
  // otherwise, and when no "EI" stands there.
  size_t known_image_end(size_t id_end) const {
    long long w = 0, h = 0, bpc = 0, length = -1;
    int comps = 0;
    bool mask = false, filtered = false;
    for (size_t i = 0; i + 1 < operands_.size(); i += 2) {
      const Operand& k = operands_[i];
      const Operand& v = operands_[i + 1];
      if (k.kind != OperandKind::Name) return 0;
      const std::string& n = k.value;
      auto whole = [&](long long* out) {
        *out = v.kind == OperandKind::Number && v.number == std::floor(v.number) ? static_cast<long long>(v.number) : -1;
      };
      if (n == "/F" || n == "/Filter") filtered = true;
      else if (n == "/L" || n == "/Length") whole(&length);
      else if (n == "/W" || n == "/Width") whole(&w);
      else if (n == "/H" || n == "/Height") whole(&h);
      else if (n == "/BPC" || n == "/BitsPerComponent") whole(&bpc);
      else if (n == "/IM" || n == "/ImageMask") mask = v.kind == OperandKind::Bool && v.flag;
      else if (n == "/CS" || n == "/ColorSpace") {
        const std::string* cs = v.kind == OperandKind::Name ? &v.value
                                : v.kind == OperandKind::Array && !v.children.empty() &&
                                          v.children[0].kind == OperandKind::Name
                                    ? &v.children[0].value
                                    : nullptr;
        comps = !cs ? 0
                : *cs == "/G" || *cs == "/DeviceGray" || *cs == "/I" || *cs == "/Indexed" ? 1
                : *cs == "/RGB" || *cs == "/DeviceRGB"                                    ? 3
                : *cs == "/CMYK" || *cs == "/DeviceCMYK"                                  ? 4
                                                                                          : 0;
        if (v.kind == OperandKind::Name && (*cs == "/I" || *cs == "/Indexed")) comps = 0;
      }
    }
    if (mask) {
      comps = 1;
      if (bpc == 0) bpc = 1;
    }
    const size_t n = src_.size();
    size_t start = id_end + 1;  // the separator after ID
    if (id_end < n && src_[id_end] == '\r' && id_end + 1 < n && src_[id_end + 1] == '\n') ++start;
    if (start > n) return 0;
    size_t end = 0;
    if (length >= 0) {
      if (static_cast<unsigned long long>(length) > n - start) return 0;
      end = start + static_cast<size_t>(length);
    } else {
      if (filtered || w < 1 || h < 1 || comps < 1 || (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16))
        return 0;
      constexpr long long kSide = 1LL << 31;
      if (w > kSide || h > kSide) return 0;
      const unsigned long long row = (static_cast<unsigned long long>(w) * static_cast<unsigned long long>(comps) *
                                          static_cast<unsigned long long>(bpc) + 7) / 8;
      if (row > n - start || static_cast<unsigned long long>(h) > (n - start) / row) return 0;
      end = start + static_cast<size_t>(row * static_cast<unsigned long long>(h));
    }
    auto space = [](unsigned char c) {
      return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0;
    };
    size_t p = end;
    while (p < n && space(static_cast<unsigned char>(src_[p]))) ++p;
    if (p + 2 > n || src_[p] != 'E' || src_[p + 1] != 'I') return 0;
    if (p + 2 < n && !space(static_cast<unsigned char>(src_[p + 2])) && std::strchr("()<>[]{}/%", src_[p + 2]) == nullptr)
      return 0;
    return end;
  }

  // Gives the operators parsed so far, but the last (white space after it still joins its
  // text), to the taker, with the problems met since its last run.
  bool hand_over() {
    ContentList part;
    part.ops.reserve(out_.ops.size() - 1);
    for (size_t i = 0; i + 1 < out_.ops.size(); ++i) part.ops.push_back(std::move(out_.ops[i]));
    out_.ops.erase(out_.ops.begin(), out_.ops.end() - 1);
    part.problems = out_.problems;
    out_.problems = 0;
    ops_handed_ += part.ops.size();
    if (!(*take_)(part)) {
      stopped_ = true;
      return false;
    }
    return true;
  }

  void emit(OpCode code, size_t end) {
    if (end < start_) end = start_;
    if (end > src_.size()) end = src_.size();
    Op op;
    op.text.assign(src_.data() + start_, end - start_);
    op.code = code;
    // Moved one by one into a vector of the exact size, so the scratch list keeps its
    // capacity and no operator carries spare slots.
    op.operands.reserve(operands_.size());
    for (Operand& o : operands_) op.operands.push_back(std::move(o));
    operands_.clear();
    out_.ops.push_back(std::move(op));
    start_ = end;
  }

  const ParseLimits limits_;
  const std::string_view src_;
  Buffer buffer_;
  size_t text_budget_;
  const bool scan_;  // false: every token through QPDF's tokenizer
  std::shared_ptr<InputSource> input_;
  QPDFTokenizer tok_;
  std::string value_;  // the current token's value (name, string, keyword)
  bool qpdf_token_ = false;  // the current token was read by QPDF's tokenizer
  ContentList out_;
  size_t start_ = 0;
  std::vector<Operand> operands_;
  std::vector<Container> stack_;
  size_t overflow_ = 0;  // brackets open beyond kMaxOperandDepth
  size_t values_ = 0;  // operand values made so far
  bool after_op_ = false;
  // Parsing in runs: the taker, the run length, operators already handed over.
  const std::function<bool(ContentList&)>* take_ = nullptr;
  size_t run_ops_ = 0;
  size_t ops_handed_ = 0;
  bool stopped_ = false;
  const LetGo* let_go_ = nullptr;
  size_t pos_ = 0;  // where the parse goes on
};

}  // namespace

ParseLimits default_parse_limits() { return ParseLimits{kMaxOperators, kMaxOperandValues}; }

ContentList parse_content(const char* data, size_t length, const ParseLimits& limits) {
  if (length == 0 || data == nullptr) return ContentList{};
  Parser parser(data, length, limits, true);
  return parser.run();
}

bool parse_content_runs(const char* data, size_t length, size_t run_ops,
                        const std::function<bool(ContentList&)>& take) {
  return parse_content_runs(data, length, run_ops, take, LetGo());
}

bool parse_content_runs(const char* data, size_t length, size_t run_ops, const std::function<bool(ContentList&)>& take,
                        const LetGo& let_go) {
  if (length == 0 || data == nullptr) {
    ContentList empty;
    return take(empty);
  }
  Parser parser(data, length, default_parse_limits(), true);
  return parser.run_in_parts(run_ops, take, &let_go);
}

ContentList parse_content_by_tokenizer(const char* data, size_t length) {
  if (length == 0 || data == nullptr) return ContentList{};
  Parser parser(data, length, default_parse_limits(), false);
  return parser.run();
}

ContentList parse_content(const char* data, size_t length) {
  return parse_content(data, length, default_parse_limits());
}

}  // namespace pdfc
