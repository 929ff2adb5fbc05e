/*
 * Tests the journal module: how node names and free text are made fit for hledger and ledger
 * account names, descriptions and tag values; the exact text append_transaction writes; and how
 * the file functions treat a journal on disk. The file tests run in a TempDirTest, writing a file
 * "j" and reading it back through read_journal, read_journal_end, scan_node_postings,
 * transaction_near, cut_torn_end and append_to_journal. Most of them turn on
 * JournalEnd::whole_size, the bytes up to the last complete transaction. A torn append leaves it
 * below size, and cut_torn_end and append_to_journal take that JournalEnd as given.
 */
#include "journal.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

// Each case maps a node to its account. Any run of blanks or controls becomes a single underscore,
// even at the ends. A byte that is no UTF-8 becomes the three-byte replacement character, and
// punctuation both tools read passes through.
TEST(NodeAccountTest, BlanksAndWhatTheToolsCannotReadBecomeOneMark) {
  static const struct {
    const char* node;
    const char* account;
  } kCases[] = {
      {"2:5020/1234.7", "nodes:2:5020/1234.7"},
      {"1:249/108@fidonet", "nodes:1:249/108@fidonet"},
      {"a b", "nodes:a_b"},
      {"a  \t b", "nodes:a_b"},  // a run of blanks is one mark
      {" a ", "nodes:_a_"},
      {"a\rb", "nodes:a_b"},  // a CR would end the line for hledger
      {"a\x01\x7f"
       "b",
       "nodes:a_b"},
      {"a\xC2\xA0\xC2\xA0"
       "b",
       "nodes:a_b"},  // no-break spaces
      {"a\xE3\x80\x80\xE3\x80\x80"
       "b",
       "nodes:a_b"},  // ideographic
      {"a\xC2\x85"
       "b",
       "nodes:a_b"},  // a C1 control
      {"a\xA0"
       "b",
       "nodes:a\xEF\xBF\xBD"
       "b"},  // no UTF-8
      {"Ё:日本", "nodes:Ё:日本"},
      {"a;b,c(d)[e]", "nodes:a;b,c(d)[e]"},  // both tools read these
      {"", "nodes:"},
  };
  for (const auto& c : kCases) {
    // Labels a failure with the node that caused it, since the cases share one loop.
    SCOPED_TRACE(c.node);
    EXPECT_EQ(c.account, node_account(c.node));
  }
}

TEST(JournalTextTest, OneLineWithoutTheCharactersTheToolsCutAt) {
  // ';' would start a comment inside a description, so it becomes ','.
  EXPECT_EQ("paid, in cash", journal_description("paid; in cash"));
  // Blanks and line ends are trimmed at both ends and collapsed to one space inside, so the text
  // stays on one line.
  EXPECT_EQ("a b", journal_description("  a\t\r\n b  "));
  // In a tag value it is the comma that is swapped, for ';', the reverse of descriptions.
  EXPECT_EQ("Smith; John", journal_tag_value("Smith, John"));
  // ESC becomes a space and the lone 0xFF byte becomes the replacement character.
  EXPECT_EQ("x \xEF\xBF\xBD", journal_tag_value("x\x1b\xFF"));
  EXPECT_EQ("Ёлка 日本", journal_tag_value("Ёлка\xE3\x80\x80日本"));
}

// Builds a transaction that moves |paid| cents from the node's account into cash. The date and
// sysop are fixed so that texts compare byte for byte, and the account comes from node_account, as
// the reader later finds it.
Transaction payment(int64_t number, std::string node, Cents paid) {
  Transaction t;
  t.date = "2026-12-17";
  t.number = number;
  t.description = "payment";
  t.node = node;
  t.sysop = "Ivan Petrov";
  t.account = node_account(node);
  t.paid = paid;
  t.other = kCashAccount;
  return t;
}

std::string text_of(const std::vector<Transaction>& transactions) {
  std::string text;
  // Each transaction's text ends in an empty line, so concatenation gives a valid journal.
  for (const Transaction& t : transactions) append_transaction(&text, t);
  return text;
}

TEST(TransactionTest, Text) {
  Transaction t = payment(42, "2:5020/1234.7", 1500);
  // 1500 cents is written as $15.00, negative on the node's account and positive on the other. The
  // status is '*', the number is in parentheses, and node and sysop are comment tags.
  EXPECT_EQ(
      "2026-12-17 * (42) payment\n"
      "    ; node: 2:5020/1234.7\n"
      "    ; sysop: Ivan Petrov\n"
      "    nodes:2:5020/1234.7  $-15.00\n"
      "    assets:cash  $15.00\n"
      "\n",
      text_of({t}));
  // Pending turns the status into '!'. With sysop and description empty, neither the tag line nor
  // header text is written. paid -5 flips the signs, so the node gets $0.05.
  t.pending = true;
  t.sysop.clear();
  t.description.clear();
  t.paid = -5;
  t.other = kUnjournaledAccount;
  EXPECT_EQ(
      "2026-12-17 ! (42)\n"
      "    ; node: 2:5020/1234.7\n"
      "    nodes:2:5020/1234.7  $0.05\n"
      "    equity:unjournaled  $-0.05\n"
      "\n",
      text_of({t}));
}

class JournalFileTest : public TempDirTest {
 protected:
  // Reads the journal, and the end of it alone, which must agree.
  std::vector<JournalEntry> read(JournalEnd* end) {
    std::vector<JournalEntry> entries;
    EXPECT_EQ(
        0, read_journal(
               "j", [&](const JournalEntry& e) { entries.push_back(e); }, end));
    // The end-only reader must agree field by field with the full reader's JournalEnd, or appends
    // would start in a different place.
    JournalEnd tail;
    EXPECT_EQ(0, read_journal_end("j", &tail));
    EXPECT_EQ(end->size, tail.size);
    EXPECT_EQ(end->whole_size, tail.whole_size);
    EXPECT_EQ(end->last_number, tail.last_number);
    EXPECT_EQ(end->ends_in_newline, tail.ends_in_newline);
    EXPECT_EQ(end->ends_in_blank_line, tail.ends_in_blank_line);
    return entries;
  }
};

TEST_F(JournalFileTest, ReadsBackWhatItWrote) {
  // A transfer between two node accounts, with colons and slashes in its description, must read
  // back unchanged.
  Transaction transfer = payment(2, "2:5020/2", 2500);
  transfer.description = "node number 2:5020/1 changed to 2:5020/2";
  transfer.other = node_account("2:5020/1");
  write_file("j", text_of({payment(1, "2:5020/1", 2500), transfer}));
  JournalEnd end;
  std::vector<JournalEntry> entries = read(&end);
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("2026-12-17", entries[1].date);
  EXPECT_EQ('*', entries[1].status);
  EXPECT_EQ(2, entries[1].number);
  EXPECT_EQ(transfer.description, entries[1].description);
  EXPECT_EQ("2:5020/2", entries[1].tag("node"));
  EXPECT_EQ("Ivan Petrov", entries[1].tag("sysop"));
  ASSERT_EQ(2u, entries[1].postings.size());
  EXPECT_EQ("nodes:2:5020/2", entries[1].postings[0].account);
  // amount_of returns cents, so $-25.00 reads as -2500.
  EXPECT_EQ(-2500, entries[1].amount_of(0));
  EXPECT_EQ("nodes:2:5020/1", entries[1].postings[1].account);
  EXPECT_EQ(2500, entries[1].amount_of(1));
  // Nothing is torn, so the whole part reaches the file's end.
  EXPECT_EQ(end.size, end.whole_size);
  EXPECT_EQ(2, end.last_number);
  EXPECT_TRUE(end.ends_in_blank_line);
}

// A power cut keeps any prefix of an append. Every one of them reads as
// the whole transactions it holds: a torn last one is cut off, also when
// what is there reads as the whole amount in hledger ("$15" of "$15.00"),
// as "$15." does not in ledger.
TEST_F(JournalFileTest, EveryPrefixOfAnAppendKeepsItsWholeTransactions) {
  std::string first = text_of({payment(1, "2:5020/1", 1500)});
  std::string second = text_of({payment(2, "2:5020/2", 1500)});
  std::string all = first + second;
  // Offset of the second transaction's cash amount, the last text before its line end.
  size_t amount = all.rfind("$15.00");
  // Starts at first.size(), so the first transaction is always whole and only the second can be
  // torn.
  for (size_t length = first.size(); length <= all.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    write_file("j", all.substr(0, length));
    JournalEnd end;
    std::vector<JournalEntry> entries = read(&end);
    // The second counts only once all six bytes of "$15.00" are there. At amount + 3, "$15" alone,
    // it is still torn.
    bool whole = length >= amount + 6;
    EXPECT_EQ(whole ? length : first.size(), end.whole_size);
    EXPECT_EQ(whole ? 2u : 1u, entries.size());
    EXPECT_EQ(whole ? 2 : 1, end.last_number);
    // A torn tail falls back to first, which ends in its empty line. With the second whole, only
    // the full length ends in one.
    EXPECT_EQ(whole ? length == all.size() : true, end.ends_in_blank_line);
  }
}

TEST_F(JournalFileTest, WhatIsNoTornWriteStays) {
  std::string ours = text_of({payment(7, "2:5020/1", 1500)});
  static const struct {
    const char* what;
    std::string text;
    size_t whole;    // bytes kept; npos: all
    size_t entries;  // delivered
  } kCases[] = {
      {"NUL bytes after a whole transaction", ours + std::string(9, '\0'),
       ours.size(), 1},
      {"NUL bytes on lines of their own",
       ours + std::string(3, '\0') + "\n" + std::string(5, '\0'), ours.size(),
       1},
      {"a comment after the last transaction", ours + "; checked\n",
       std::string::npos, 1},
      {"a hand-written one with an amount to infer",
       ours + "2026-12-18 hand\n    nodes:x  $-1.00\n    assets:cash\n",
       std::string::npos, 2},
      {"no line end after a whole one", ours.substr(0, ours.size() - 2),
       std::string::npos, 1},
      {"an account cut short",
       ours + "2026-12-18 * (8)\n    nodes:x  $-1.00\n"
              "    assets:ca",
       ours.size(), 1},
      {"a header alone", ours + "2026-12-18 * (8) pay\n", ours.size(), 1},
      {"a posting alone", ours + "2026-12-18 * (8)\n    nodes:x  $-1.00\n",
       ours.size(), 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    write_file("j", c.text);
    JournalEnd end;
    std::vector<JournalEntry> entries = read(&end);
    // npos stands for the whole text kept.
    EXPECT_EQ(c.whole == std::string::npos ? c.text.size() : c.whole,
              end.whole_size);
    EXPECT_EQ(c.entries, entries.size());
    // Only ours has a number: the hand-written entry has none, and torn ones do not count.
    EXPECT_EQ(7, end.last_number);
  }
}

TEST_F(JournalFileTest, AmountLeftToInfer) {
  // The first entry leaves one amount to infer and the second leaves two.
  write_file("j",
             "2026-12-18 hand\n"
             "    nodes:x  $-1.25  ; a comment\n"
             "    nodes:y\n"
             "\n"
             "2026-12-19 two left to infer\n"
             "    nodes:x\n"
             "    nodes:y\n");
  JournalEnd end;
  std::vector<JournalEntry> entries = read(&end);
  ASSERT_EQ(2u, entries.size());
  // The single missing amount is inferred as the balancing +125. With two missing, amount_of gives
  // 0 and the entry does not balance.
  EXPECT_EQ(-125, entries[0].amount_of(0));
  EXPECT_EQ(125, entries[0].amount_of(1));
  EXPECT_TRUE(entries[0].balanced());
  EXPECT_EQ(0, entries[1].amount_of(0));
  EXPECT_FALSE(entries[1].balanced());
  // Neither entry carries a number, so last_number stays 0.
  EXPECT_EQ(0, end.last_number);
}

// The quick pass finds exactly the full reader's node postings, or says
// that it cannot.
TEST_F(JournalFileTest, QuickPassOrTheFullReader) {
  // Includes a negative payment and the node "a b", whose account is nodes:a_b.
  std::string ours =
      text_of({payment(1, "2:5020/1", 1500), payment(2, "a b", -250),
               payment(3, "2:5020/1", 5)});
  static const struct {
    const char* what;
    std::string text;
    // Whether scan_node_postings should say it can read this text itself.
    bool plain;
  } kCases[] = {
      {"ours", ours, true},
      {"with CR LF",
       "2026-12-17 * (1) p\r\n    nodes:a  $-1.00\r\n"
       "    assets:cash  $1.00\r\n",
       true},
      {"a comment line", "; by hand\n" + ours, true},
      {"a tab", ours + "2026-12-18 x\n\tnodes:a  $1.00\n\tassets:cash\n",
       false},
      {"a status mark",
       ours + "2026-12-18 x\n    * nodes:a  $1.00\n"
              "    assets:cash  $-1.00\n",
       false},
      {"a comment after the amount",
       ours + "2026-12-18 x\n    nodes:a  $1.00 ; x\n"
              "    assets:cash  $-1.00\n",
       false},
      {"an amount to infer",
       ours + "2026-12-18 x\n    nodes:a\n"
              "    assets:cash  $-1.00\n",
       false},
      {"another commodity",
       ours + "2026-12-18 x\n    nodes:a  5 EUR\n"
              "    assets:cash  -5 EUR\n",
       false},
      {"a directive", "alias nodes:a = nodes:b\n" + ours, false},
      {"an indented line after an empty one", ours + "    nodes:a  $1.00\n",
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    write_file("j", c.text);
    JournalEnd end;
    // The full reader's sum per node account, counting only postings under "nodes:".
    std::map<std::string, Cents> full;
    ASSERT_EQ(0, read_journal(
                     "j",
                     [&](const JournalEntry& e) {
                       for (size_t i = 0; i < e.postings.size(); ++i) {
                         if (e.postings[i].account.rfind("nodes:", 0) == 0) {
                           full[e.postings[i].account] += e.amount_of(i);
                         }
                       }
                     },
                     &end));
    std::map<std::string, Cents> quick;
    bool plain;
    // The quick pass covers the same range, from 0 to whole_size.
    ASSERT_EQ(0, scan_node_postings(
                     "j", 0, end.whole_size,
                     [&](std::string_view account, Cents amount) {
                       quick[std::string(account)] += amount;
                     },
                     &plain));
    EXPECT_EQ(c.plain, plain);
    // When the quick pass says it cannot, its sums are not checked.
    if (plain) {
      EXPECT_EQ(full, quick);
    }
  }
}

// Two parts read at once, split at a transaction line, find what one
// pass finds.
TEST_F(JournalFileTest, PartsSplitAtATransactionAddUp) {
  std::vector<Transaction> all;
  for (int64_t n = 1; n <= 400; ++n) {
    // 400 transactions over 7 node accounts (n % 7), of n * 3 cents each.
    all.push_back(payment(n, "2:5020/" + std::to_string(n % 7), n * 3));
  }
  std::string text = text_of(all);
  write_file("j", text);
  auto sum = [](int64_t begin, int64_t end, bool* plain) {
    std::map<std::string, Cents> sums;
    EXPECT_EQ(0, scan_node_postings(
                     "j", begin, end,
                     [&](std::string_view account, Cents amount) {
                       sums[std::string(account)] += amount;
                     },
                     plain));
    return sums;
  };
  bool plain;
  auto whole = static_cast<int64_t>(text.size());
  std::map<std::string, Cents> one = sum(0, whole, &plain);
  ASSERT_TRUE(plain);
  // Split points at the start, just inside, a third in and near the end.
  for (int64_t near : {int64_t{1}, int64_t{100}, whole / 3, whole - 200}) {
    SCOPED_TRACE(near);
    int64_t at;
    // transaction_near gives the start of a transaction line at or after |near|, checked by its
    // date.
    ASSERT_EQ(0, transaction_near("j", near, &at));
    ASSERT_GE(at, near);
    ASSERT_TRUE(text.compare(static_cast<size_t>(at), 11, "2026-12-17 ") == 0);
    // The sums of the two halves, added together, must equal the single pass.
    std::map<std::string, Cents> parts = sum(0, at, &plain);
    EXPECT_TRUE(plain);
    for (const auto& [account, cents] : sum(at, whole, &plain)) {
      parts[account] += cents;
    }
    EXPECT_TRUE(plain);
    EXPECT_EQ(one, parts);
  }
  int64_t at;
  ASSERT_EQ(0, transaction_near("j", whole - 5, &at));
  // No transaction starts within the last 5 bytes, and -1 says so.
  EXPECT_EQ(-1, at);
}

TEST_F(JournalFileTest, AppendsAfterAnEmptyLineAndCutsATornEnd) {
  std::string first = text_of({payment(1, "a", 100)});
  std::string second = text_of({payment(2, "b", 200)});
  static const struct {
    const char* what;
    std::string before;
    std::string after;
  } kCases[] = {
      {"a missing journal", "", second},
      {"one ending in an empty line", first, first + second},
      {"one without its empty line", first.substr(0, first.size() - 1),
       first + second},
      {"one without its last line end", first.substr(0, first.size() - 2),
       first + second},
      {"a torn transaction", first + second.substr(0, 30), first + second},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Removed first so that the empty case really has no journal.
    remove("j");
    if (!c.before.empty()) write_file("j", c.before);
    JournalEnd end;
    ASSERT_EQ(0, read_journal_end("j", &end));
    // Only a torn tail is cut. The first case's missing file and whole endings go straight to the
    // append.
    if (end.whole_size < end.size) {
      ASSERT_EQ(0, cut_torn_end("j", end));
    }
    // The expected text shows the append restoring a missing empty line or line end before the new
    // transaction.
    ASSERT_EQ(0, append_to_journal("j", end, second));
    EXPECT_EQ(c.after, read_file("j"));
  }
}

TEST_F(JournalFileTest, LongLinesAndLargeFiles) {
  // A description longer than the reader's buffers, and enough
  // transactions that the end is found blocks back from it.
  Transaction long_one = payment(1, "a", 100);
  // 300000 bytes on one header line.
  long_one.description = std::string(300000, 'x');
  std::vector<Transaction> all = {long_one};
  for (int64_t n = 2; n <= 3000; ++n) all.push_back(payment(n, "b", n));
  // The first 40 bytes of a 3001st transaction make a torn tail.
  write_file("j",
             text_of(all) + text_of({payment(3001, "c", 1)}).substr(0, 40));
  JournalEnd end;
  std::vector<JournalEntry> entries = read(&end);
  // The torn transaction is dropped, leaving the 3000 whole ones.
  ASSERT_EQ(3000u, entries.size());
  EXPECT_EQ(long_one.description, entries[0].description);
  EXPECT_EQ(3000, end.last_number);
  // whole_size stops right before the torn bytes.
  EXPECT_EQ(static_cast<int64_t>(text_of(all).size()), end.whole_size);
}

}  // namespace
