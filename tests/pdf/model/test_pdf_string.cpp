/*
 * Writes bytes as PDF literal strings in both escape modes and checks them against exact text,
 * then against what qpdf reads back.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDFObjectHandle.hh>

#include "pdf/model/pdf_string.h"

using pdfm::LiteralEscapes;
using pdfm::pdf_literal_string;

TEST(PdfLiteralString, EscapesDelimitersAndLineEnds) {
  EXPECT_EQ(pdf_literal_string(""), "()");
  EXPECT_EQ(pdf_literal_string("a(b)\\"), "(a\\(b\\)\\\\)");
  EXPECT_EQ(pdf_literal_string("a\rb\r\nc\n"), "(a\\rb\\r\\nc\\n)");
  EXPECT_EQ(pdf_literal_string("\xE9\t"), "(\xE9\t)");
  // The length of 6 keeps the bytes from the NUL onwards.
  EXPECT_EQ(pdf_literal_string(std::string("a\0\x1F\x7F\xFF(", 6), LiteralEscapes::Octal), "(a\\000\\037\\177\\377\\()");
}

TEST(PdfLiteralString, ReadsBackAsTheSameBytes) {
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  // A bare CR reads back as LF, so it must be escaped.
  all += "\r\n\r((\\)";
  for (LiteralEscapes e : {LiteralEscapes::Minimal, LiteralEscapes::Octal}) {
    QPDFObjectHandle o = QPDFObjectHandle::parse(pdf_literal_string(all, e));
    ASSERT_TRUE(o.isString());
    EXPECT_EQ(o.getStringValue(), all);
  }
}
