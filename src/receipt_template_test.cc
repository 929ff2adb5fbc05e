/*
 * Checks render_receipt on its own, with no files. It covers which template lines are replaced and
 * which are copied, how every line gets a CRLF end, and how the rows of a node's earlier records
 * come before its last one.
 */
#include "receipt_template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "billing_test_util.h"

namespace {

TEST(RenderReceiptTest, MarkersReplacedOtherLinesCopied) {
  // The table row does not show the fourth field as given: "20" comes out as $ 10.00 in the
  // expected rows below.
  const node_record r =
      make_record("1:249/108", "John Smith", "2024-01-31", "20", "The Board");
  // Each case pairs template lines with the exact text expected. An empty template gives an empty
  // text, and one empty line gives just a line end.
  static const struct {
    std::vector<std::string> lines;
    std::string expected;
  } kCases[] = {
      {{}, ""},
      {{""}, "\r\n"},
      {{"Dear sysop,", "%sysopname", "Thanks"},
       "Dear sysop,\r\nJohn Smith\r\nThanks\r\n"},
      {{"%date", "%address", "%bbsname", "%sysopname"},
       "2024-03-15\r\n1:249/108\r\nThe Board\r\nJohn Smith\r\n"},
      // Markers stand alone on their line, case-sensitive.
      {{" %date", "%date ", "\t%date", "%DATE", "%Date", "%dates", "date", "%",
        "x%address", "%date\r"},
       " %date\r\n%date \r\n\t%date\r\n%DATE\r\n%Date\r\n%dates\r\ndate\r\n"
       "%\r\nx%address\r\n%date\r\r\n"},
      {{"%tableline"},
       crlf(kHeader) +
           "1:249/108     John Smith             2024-01-31  $ 10.00\r\n"},
      {{"Your balance:", "%tableline", "%tableline"},
       "Your balance:\r\n" + crlf(kHeader) +
           "1:249/108     John Smith             2024-01-31  $ 10.00\r\n" +
           crlf(kHeader) +
           "1:249/108     John Smith             2024-01-31  $ 10.00\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.lines));
    // The node width is left at its default, kNodeColumnWidth, which sets how the node column of
    // each row is padded.
    EXPECT_EQ(c.expected, render_receipt(c.lines, r, "2024-03-15"));
  }
}

// A node of several records: a row for each, the earlier first, under one
// header; every other marker takes the last record.
TEST(RenderReceiptTest, EarlierRowsBeforeTheLast) {
  const node_record last =
      make_record("1:249/108", "New Sysop", "2024-02-01", "10", "New Board");
  const KeptRow earlier[] = {
      KeptRow(make_record("1:249/108", "Old Sysop", "2024-01-01", "0", "B")),
      KeptRow(make_record("1:249/108", "Mid Sysop", "2024-01-15", "5", "C")),
  };
  // There is one header only. The earlier rows keep their array order and the last record's row
  // closes the table, while %sysopname and %bbsname take the last record's fields.
  EXPECT_EQ(render_receipt({"%sysopname", "%tableline", "%bbsname"}, last,
                           "2024-03-15", kNodeColumnWidth, earlier),
            "New Sysop\r\n" + crlf(kHeader) +
                "1:249/108     Old Sysop              2024-01-01  $-10.00\r\n"
                "1:249/108     Mid Sysop              2024-01-15  $ -5.00\r\n"
                "1:249/108     New Sysop              2024-02-01  $  5.00\r\n"
                "New Board\r\n");
}

}  // namespace
