/*
 * Table-driven tests of the two prompt checks: each case pairs a typed text with whether it should
 * pass. Each failure prints the text in quotes, so stray spaces show.
 */
#include "answer_checks.h"

#include <gtest/gtest.h>

namespace {

// Cases cover the leap rules (2000 leap, 1900 not), the year's lower bound 1900 and the top date
// 9999-12-31, zero months and days, lengths one off, and other separators.
TEST(AnswerChecksTest, CalendarDates) {
  static const struct {
    const char* text;
    bool good;
  } kCases[] = {
      {"2026-12-17", true},
      {"2024-02-29", true},
      {"2000-02-29", true},
      {"1900-01-01", true},
      {"9999-12-31", true},
      {"2026-01-31", true},
      {"2026-02-29", false},
      {"1900-02-29", false},
      {"2026-04-31", false},
      {"2026-13-01", false},
      {"2026-00-10", false},
      {"2026-01-00", false},
      {"1899-12-31", false},
      {"0000-01-01", false},
      {"17.12.2026", false},
      {"2026/12/17", false},
      {"2026-12-7", false},
      {"2026-1-17", false},
      {" 2026-12-17", false},
      {"2026-12-17 ", false},
      {"2026-12-1x", false},
      {"+026-12-17", false},
      {"", false},
      {"q", false},
      {"20261217", false},
      {"2026-12-170", false},
  };
  for (const auto& c : kCases) {
    // The quoted text names the failing case, since one EXPECT_EQ line serves the whole table.
    EXPECT_EQ(is_calendar_date(c.text), c.good) << '"' << c.text << '"';
  }
}

// Leading zeros ("007") and a sign before a bare point ("-.05") pass. Separators such as ",", a
// currency sign, exponents and words fail.
TEST(AnswerChecksTest, DollarAmounts) {
  static const struct {
    const char* text;
    bool good;
  } kCases[] = {
      {"", true},     {"25", true},          {"12.50", true},  {"-5", true},
      {"+5", true},   {".5", true},          {"-.05", true},   {"0", true},
      {"007", true},  {"12.", false},        {"1.234", false}, {"1e3", false},
      {"$10", false}, {"15,50", false},      {"1,000", false}, {" 25", false},
      {"25 ", false}, {"-", false},          {"+", false},     {".", false},
      {"-.", false},  {"1.2.3", false},      {"--5", false},   {"nan", false},
      {"inf", false}, {"2026-12-17", false},
  };
  for (const auto& c : kCases) {
    // Quotes around the text make a leading or trailing space visible in a failure message.
    EXPECT_EQ(is_dollar_amount(c.text), c.good) << '"' << c.text << '"';
  }
}

}  // namespace
