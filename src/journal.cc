// payments.journal: every booking of money as one transaction, appended.

#include "journal.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "platform.h"
#include "text_file.h"
#include "utf8.h"

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// |text| with every run of blanks and control characters as |blank|,
// bytes that are no UTF-8 as U+FFFD and |from| as |to|. Without
// |keep_ends|, blanks at either end go.
std::string clean_text(std::string_view text, std::string_view blank,
                       bool keep_ends, char from, char to) {
  std::string out;
  out.reserve(text.size());
  bool in_blanks = false;
  for (size_t pos = 0; pos < text.size();) {
    size_t length = utf8_char_length(text, pos);
    if (utf8_is_blank_or_control(text, pos, length)) {
      in_blanks = true;
      pos += length;
      continue;
    }
    if (in_blanks && (keep_ends || !out.empty())) out.append(blank);
    in_blanks = false;
    auto lead = static_cast<unsigned char>(text[pos]);
    if (length == 1 && lead >= 0x80) {
      out.append(kReplacement);
    } else if (length == 1 && text[pos] == from) {
      out.push_back(to);
    } else {
      out.append(text.substr(pos, length));
    }
    pos += length;
  }
  if (in_blanks && keep_ends) out.append(blank);
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && (is_blank(text.front()) || text.front() == '\r')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (is_blank(text.back()) || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

void assign_node_account(std::string* account, std::string_view node_number) {
  account->assign(kNodeAccountPrefix);
  // Most node numbers are printable ASCII without a blank, and read at
  // every start for every record.
  bool plain = std::all_of(node_number.begin(), node_number.end(),
                           [](char c) { return c > ' ' && c < 127; });
  if (plain) {
    account->append(node_number);
  } else {
    account->append(clean_text(node_number, "_", true, 0, 0));
  }
}

std::string node_account(std::string_view node_number) {
  std::string account;
  assign_node_account(&account, node_number);
  return account;
}

std::string journal_description(std::string_view text) {
  return clean_text(text, " ", false, ';', ',');
}

std::string journal_tag_value(std::string_view text) {
  return clean_text(text, " ", false, ',', ';');
}

void append_transaction(std::string* out, const Transaction& t) {
  out->append(t.date);
  out->append(t.pending ? " ! (" : " * (");
  out->append(std::to_string(t.number));
  out->append(")");
  if (!t.description.empty()) {
    out->push_back(' ');
    out->append(t.description);
  }
  out->append("\n    ; node: ");
  out->append(t.node);
  out->push_back('\n');
  if (!t.sysop.empty()) {
    out->append("    ; sysop: ");
    out->append(t.sysop);
    out->push_back('\n');
  }
  out->append("    ");
  out->append(t.account);
  out->append("  ");
  append_dollars(out, -t.paid);
  out->append("\n    ");
  out->append(t.other);
  out->append("  ");
  append_dollars(out, t.paid);
  out->append("\n\n");
}

std::string_view JournalEntry::tag(std::string_view name) const {
  for (const auto& [tag_name, value] : tags) {
    if (tag_name == name) return value;
  }
  return {};
}

bool JournalEntry::balanced() const {
  Cents sum = 0;
  size_t inferred = 0;
  for (const JournalPosting& posting : postings) {
    if (posting.has_amount) {
      sum += posting.amount;
    } else {
      ++inferred;
    }
  }
  return postings.size() >= 2 && (inferred == 1 || (inferred == 0 && sum == 0));
}

Cents JournalEntry::amount_of(size_t i) const {
  if (postings[i].has_amount) return postings[i].amount;
  Cents others = 0;
  for (const JournalPosting& posting : postings) {
    if (posting.has_amount) {
      others += posting.amount;
    } else if (&posting != &postings[i]) {
      return 0;  // two left to infer: the tools refuse it
    }
  }
  return -others;
}

namespace {

// Lines of a file from a given offset on, with their offsets, through a
// buffer of its own.
class OffsetLineReader {
 public:
  static constexpr size_t kBlockSize = 1 << 16;

  OffsetLineReader(int fd, int64_t offset)
      : fd_(fd), buffer_(new char[kBlockSize]), offset_(offset) {}

  // The next line without its line end (nor a CR before the LF), the
  // offset of its first byte, and whether a line end ended it. False at
  // the end of the file or after a failed read (see error()).
  bool next(std::string_view* line, int64_t* offset, bool* newline) {
    for (;;) {
      const char* start = buffer_.get() + begin_;
      const void* found = memchr(start, '\n', end_ - begin_);
      if (found != nullptr) {
        auto length =
            static_cast<size_t>(static_cast<const char*>(found) - start);
        begin_ += length + 1;
        *newline = true;
        return deliver(std::string_view(start, length), line, offset);
      }
      if (!fill()) break;
    }
    if (begin_ == end_ && long_line_.empty()) return false;
    *newline = false;
    std::string_view rest(buffer_.get() + begin_, end_ - begin_);
    begin_ = end_;
    return deliver(rest, line, offset);
  }

  int error() const { return error_; }

 private:
  // |text| ends the line, after what long_line_ holds of it.
  bool deliver(std::string_view text, std::string_view* line, int64_t* offset) {
    if (long_line_.empty()) {
      *offset = line_start_;
    } else {
      long_line_.append(text);
      last_ = std::move(long_line_);
      long_line_.clear();
      *offset = line_start_;
      text = last_;
    }
    line_start_ = buffer_offset_ + static_cast<int64_t>(begin_);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    *line = text;
    return true;
  }

  // Reads more after the unread bytes; a buffer full of one line moves
  // to long_line_. False at the end of the file or on a failed read.
  bool fill() {
    if (begin_ == 0 && end_ == kBlockSize) {
      long_line_.append(buffer_.get(), end_);
      begin_ = end_;
    }
    size_t unread = end_ - begin_;
    if (unread > 0) memmove(buffer_.get(), buffer_.get() + begin_, unread);
    buffer_offset_ += static_cast<int64_t>(begin_);
    begin_ = 0;
    end_ = unread;
    size_t got = 0;
    if (int err = read_file_at(fd_, buffer_.get() + end_, kBlockSize - end_,
                               offset_, &got);
        err != 0) {
      error_ = err;
      return false;
    }
    end_ += got;
    offset_ += static_cast<int64_t>(got);
    return got > 0;
  }

  int fd_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  int64_t offset_;                   // of the file, at end_
  int64_t buffer_offset_ = offset_;  // of the file, at the buffer's start
  int64_t line_start_ = offset_;     // of the line being read
  std::string long_line_;
  std::string last_;
  int error_ = 0;
};

bool is_blank_line(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string::npos;
}

// Builds the transactions of a journal from its lines. A transaction is
// given to the visitor once the next one begins, or at the end when it is
// whole: the last one may be a torn write.
class EntryParser {
 public:
  explicit EntryParser(const std::function<void(const JournalEntry&)>& visit)
      : visit_(visit) {}

  void line(std::string_view text, int64_t offset, bool newline) {
    if (!text.empty() && is_digit(text[0])) {
      if (pending_) deliver();
      header(text, offset);
      pending_ = in_entry_ = true;
      entry_newline_ = newline;
      only_blank_after_ = true;
      nul_tail_ = -1;
      return;
    }
    if (in_entry_ && !text.empty() && is_blank(text[0]) &&
        !is_blank_line(text)) {
      indented(trim(text));
      entry_newline_ = newline;
      return;
    }
    // Anything else ends the transaction: an empty line, a comment or a
    // directive at the start of a line.
    in_entry_ = false;
    if (is_blank_line(text)) return;
    if (text.find_first_not_of('\0') == std::string::npos) {
      if (nul_tail_ < 0) nul_tail_ = offset;
      return;
    }
    nul_tail_ = -1;
    only_blank_after_ = false;
  }

  // After the last line of a file of |end|->size bytes.
  void finish(JournalEnd* end) {
    end->whole_size = nul_tail_ >= 0 ? nul_tail_ : end->size;
    if (pending_) {
      // A last line without its line end may be an amount or an account
      // cut short: only written out as here and balancing does it count.
      bool torn =
          only_blank_after_ && (entry_.postings.size() < 2 ||
                                (!entry_newline_ && !balanced_as_written()));
      if (torn) {
        end->whole_size = entry_.offset;
      } else {
        deliver();
      }
    }
    end->last_number = last_number_;
  }

 private:
  bool balanced_as_written() const {
    Cents sum = 0;
    for (const JournalPosting& posting : entry_.postings) {
      // "$20." reads in hledger, not in ledger.
      if (!posting.has_amount || !posting.two_decimals) return false;
      sum += posting.amount;
    }
    return sum == 0;
  }

  void deliver() {
    pending_ = false;
    if (entry_.number >= 0) last_number_ = entry_.number;
    if (visit_) visit_(entry_);
  }

  void header(std::string_view text, int64_t offset) {
    entry_.offset = offset;
    entry_.tags.clear();
    entry_.postings.clear();
    entry_.number = -1;
    entry_.status = ' ';
    size_t i = 0;
    while (i < text.size() && !is_blank(text[i])) ++i;
    entry_.date.assign(text.substr(0, i));
    std::string_view rest = trim(text.substr(i));
    if (!rest.empty() && (rest[0] == '*' || rest[0] == '!')) {
      entry_.status = rest[0];
      rest = trim(rest.substr(1));
    }
    if (!rest.empty() && rest[0] == '(') {
      size_t close = rest.find(')');
      if (close != std::string::npos) {
        std::string_view code = rest.substr(1, close - 1);
        if (!code.empty() && code.size() <= 18 &&
            std::all_of(code.begin(), code.end(), is_digit)) {
          entry_.number = std::stoll(std::string(code));
        }
        rest = trim(rest.substr(close + 1));
      }
    }
    entry_.description.assign(trim(rest.substr(0, rest.find(';'))));
  }

  void indented(std::string_view text) {
    if (text[0] == ';' || text[0] == '#') {
      read_tag(trim(text.substr(1)));
    } else {
      read_posting(text);
    }
  }

  // "name: value", the one tag a comment line of ours holds.
  void read_tag(std::string_view text) {
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return;
    std::string_view name = text.substr(0, colon);
    if (name.find_first_of(" \t") != std::string::npos) return;
    entry_.tags.emplace_back(std::string(name),
                             std::string(trim(text.substr(colon + 1))));
  }

  void read_posting(std::string_view text) {
    if (text.size() >= 2 && (text[0] == '*' || text[0] == '!') &&
        is_blank(text[1])) {
      text = trim(text.substr(1));
    }
    // The account ends at two spaces, a tab or the end of the line.
    size_t end = 0;
    while (
        end < text.size() && text[end] != '\t' &&
        !(text[end] == ' ' && end + 1 < text.size() && text[end + 1] == ' ')) {
      ++end;
    }
    JournalPosting& p = entry_.postings.emplace_back();
    p.account.assign(trim(text.substr(0, end)));
    std::string_view amount = trim(text.substr(end));
    size_t length = 0;
    // Only a blank may follow the amount (then a comment, a price or a
    // balance assertion): anything else is a write cut short or no
    // amount of ours.
    p.has_amount = !amount.empty() && amount[0] != ';' &&
                   parse_dollars(amount, &p.amount, &length) &&
                   (length == amount.size() || is_blank(amount[length]));
    p.two_decimals = p.has_amount && length >= 3 && amount[length - 3] == '.';
  }

  const std::function<void(const JournalEntry&)>& visit_;
  JournalEntry entry_;
  bool pending_ = false;       // entry_ holds one not yet delivered
  bool in_entry_ = false;      // indented lines belong to entry_
  bool entry_newline_ = true;  // its last line ended in a line end
  bool only_blank_after_ = true;
  int64_t nul_tail_ = -1;  // where a tail of NUL bytes begins
  int64_t last_number_ = 0;
};

// Reads the journal |fd| from |offset| to its end into |parser|.
int parse_from(int fd, int64_t offset, EntryParser* parser) {
  OffsetLineReader reader(fd, offset);
  std::string_view line;
  int64_t at;
  bool newline;
  while (reader.next(&line, &at, &newline)) parser->line(line, at, newline);
  return reader.error();
}

// Sets the line-end flags of |*end| from the bytes before its whole size.
int read_last_bytes(int fd, JournalEnd* end) {
  end->ends_in_newline = end->ends_in_blank_line = false;
  if (end->whole_size == 0) return 0;
  char last[2] = {0, 0};
  int64_t from = std::max<int64_t>(end->whole_size - 2, 0);
  size_t got = 0;
  if (int err = read_file_at(
          fd, last, static_cast<size_t>(end->whole_size - from), from, &got);
      err != 0) {
    return err;
  }
  end->ends_in_newline = got > 0 && last[got - 1] == '\n';
  end->ends_in_blank_line = got == 2 && last[0] == '\n' && last[1] == '\n';
  return 0;
}

int open_journal(const std::string& path, int* fd, int64_t* size) {
  if (int err = open_regular_file(path.c_str(), kOpenRead, fd); err != 0) {
    return err;
  }
  FileInfo info;
  if (int err = file_info(*fd, &info); err != 0) {
    close_file(*fd);
    return err;
  }
  *size = info.size;
  return 0;
}

// Whether the line at |text| is a transaction line with a number: a date,
// then "(" and a digit.
bool numbered_header(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  size_t open = text.find(" (");
  return open != std::string::npos && open + 2 < text.size() &&
         is_digit(text[open + 2]);
}

// Sets |*latest| to where, within |tail|, the last transaction line with a
// number begins, and |*before| to the one before it; -1 for one not found.
// |tail| ends the file, and starts it too when |whole|.
void last_two_numbered(std::string_view tail, bool whole, int64_t* latest,
                       int64_t* before) {
  *latest = *before = -1;
  for (size_t i = tail.size(); i-- > 0;) {
    if (!is_digit(tail[i]) || (i == 0 ? !whole : tail[i - 1] != '\n')) {
      continue;
    }
    if (!numbered_header(tail.substr(i))) continue;
    if (*latest >= 0) {
      *before = static_cast<int64_t>(i);
      return;
    }
    *latest = static_cast<int64_t>(i);
  }
}

}  // namespace

int read_journal(const std::string& path,
                 const std::function<void(const JournalEntry&)>& visit,
                 JournalEnd* end) {
  int fd;
  *end = JournalEnd();
  if (int err = open_journal(path, &fd, &end->size); err != 0) return err;
  EntryParser parser(visit);
  int err = parse_from(fd, 0, &parser);
  if (err == 0) {
    parser.finish(end);
    err = read_last_bytes(fd, end);
  }
  close_file(fd);
  return err;
}

int read_journal_end(const std::string& path, JournalEnd* end) {
  *end = JournalEnd();
  int fd;
  if (int err = open_journal(path, &fd, &end->size); err != 0) {
    return err == ENOENT ? 0 : err;
  }
  // Back from the end, a block at a time, until the last two numbered
  // transaction lines are in sight: the last may be torn, and then the
  // one before it has the last number. Read from the earlier on.
  std::string tail;
  int64_t start = end->size;
  int64_t latest = -1;
  int64_t before = -1;
  int err = 0;
  while (start > 0 && before < 0) {
    int64_t block = std::min<int64_t>(
        start, std::max<int64_t>(1 << 16, static_cast<int64_t>(tail.size())));
    start -= block;
    std::string chunk(static_cast<size_t>(block), '\0');
    size_t got = 0;
    err = read_file_at(fd, chunk.data(), chunk.size(), start, &got);
    if (err == 0 && got != chunk.size()) err = EIO;  // it shrank meanwhile
    if (err != 0) break;
    tail.insert(0, chunk);
    last_two_numbered(tail, start == 0, &latest, &before);
  }
  if (err == 0) {
    std::function<void(const JournalEntry&)> none;
    EntryParser parser(none);
    err = parse_from(fd, before >= 0 ? start + before : 0, &parser);
    if (err == 0) {
      parser.finish(end);
      err = read_last_bytes(fd, end);
    }
  }
  close_file(fd);
  return err;
}

namespace {

// What the quick pass makes of one line.
enum class Quick { kOther, kNodePosting, kStrange };

// One line of the journal, without its line end, for the quick pass.
// |*in_entry| tells whether indented lines belong to a transaction.
Quick quick_line(std::string_view line, bool* in_entry,
                 std::string_view* account, Cents* amount) {
  if (line.empty()) {
    *in_entry = false;
    return Quick::kOther;
  }
  char first = line[0];
  if (is_digit(first)) {
    *in_entry = true;
    return Quick::kOther;
  }
  if (first == ';' || first == '#') {
    *in_entry = false;
    return Quick::kOther;
  }
  // Four spaces and a posting or a comment, as written here.
  if (!*in_entry || line.size() < 5 || first != ' ' || line[1] != ' ' ||
      line[2] != ' ' || line[3] != ' ' || is_blank(line[4])) {
    return Quick::kStrange;
  }
  line.remove_prefix(4);
  if (line[0] == ';') return Quick::kOther;
  // A posting with a status mark might be a node's.
  if (line[0] == '*' || line[0] == '!') return Quick::kStrange;
  // Another account's posting matters only through an amount left to
  // infer, which a node's posting of ours never has.
  if (line[0] != 'n' ||
      line.compare(0, kNodeAccountPrefix.size(), kNodeAccountPrefix) != 0) {
    return Quick::kOther;
  }
  // A node's posting: the account, two spaces and the amount, which ends
  // the line.
  size_t gap = line.find("  ");
  if (gap == std::string::npos ||
      line.substr(0, gap).find('\t') != std::string::npos) {
    return Quick::kStrange;
  }
  std::string_view rest = line.substr(gap + 2);
  while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
  size_t length;
  if (!parse_dollars(rest, amount, &length) || length != rest.size()) {
    return Quick::kStrange;
  }
  *account = line.substr(0, gap);
  return Quick::kNodePosting;
}

// Hands each node posting of the whole lines from |*begin| to |end| to
// |visit|, moving |*begin| past every line read. False at a line the quick
// pass cannot judge.
bool scan_lines(const char** begin, const char* end, bool* in_entry,
                const std::function<void(std::string_view, Cents)>& visit) {
  for (;;) {
    const auto* newline = static_cast<const char*>(
        memchr(*begin, '\n', static_cast<size_t>(end - *begin)));
    if (newline == nullptr) return true;
    std::string_view line(*begin, static_cast<size_t>(newline - *begin));
    *begin = newline + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view account;
    Cents amount;
    Quick kind = quick_line(line, in_entry, &account, &amount);
    if (kind == Quick::kNodePosting) {
      visit(account, amount);
    } else if (kind == Quick::kStrange) {
      return false;
    }
  }
}

}  // namespace

int scan_node_postings(
    const std::string& path, int64_t begin_offset, int64_t end_offset,
    const std::function<void(std::string_view, Cents)>& visit, bool* plain) {
  *plain = true;
  int fd;
  int64_t file_size;
  if (int err = open_journal(path, &fd, &file_size); err != 0) return err;
  // Blocks of whole lines; a line longer than a block is no line of ours.
  constexpr size_t kBlock = 1 << 17;
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  size_t kept = 0;  // of a line begun in the block before
  int64_t offset = begin_offset;
  bool in_entry = false;
  int err = 0;
  while (offset < end_offset && *plain) {
    size_t want = static_cast<size_t>(std::min<int64_t>(
        static_cast<int64_t>(kBlock - kept), end_offset - offset));
    size_t got = 0;
    err = read_file_at(fd, buffer.get() + kept, want, offset, &got);
    if (err == 0 && got == 0) err = EIO;  // it shrank meanwhile
    if (err != 0) break;
    offset += static_cast<int64_t>(got);
    const char* begin = buffer.get();
    const char* end = begin + kept + got;
    if (!scan_lines(&begin, end, &in_entry, visit)) *plain = false;
    kept = static_cast<size_t>(end - begin);
    if (kept == kBlock) *plain = false;
    if (kept > 0) memmove(buffer.get(), begin, kept);
  }
  // The whole part of a journal ends in a line end, or at a last line
  // of its own that the full reader judges.
  if (err == 0 && kept > 0) *plain = false;
  close_file(fd);
  return err;
}

int transaction_near(const std::string& path, int64_t offset, int64_t* at) {
  *at = -1;
  int fd;
  int64_t size;
  if (int err = open_journal(path, &fd, &size); err != 0) return err;
  std::string block(1 << 16, '\0');
  size_t got = 0;
  int err = offset > 0
                ? read_file_at(fd, block.data(), block.size(), offset - 1, &got)
                : 0;
  close_file(fd);
  if (err != 0 || offset <= 0) return err;
  block.resize(got);
  for (size_t i = block.find('\n'); i != std::string::npos && i + 1 < got;
       i = block.find('\n', i + 1)) {
    if (is_digit(block[i + 1])) {
      *at = offset + static_cast<int64_t>(i);
      break;
    }
  }
  return 0;
}

int cut_torn_end(const std::string& path, const JournalEnd& end) {
  int fd;
  if (int err = open_regular_file(path.c_str(), kOpenReadWrite, &fd);
      err != 0) {
    return err;
  }
  int err = truncate_file(fd, end.whole_size);
  // On the disk before anything is appended after it: a cut that a power
  // cut undid would leave the torn bytes in the middle of the journal.
  if (err == 0) err = sync_file(fd);
  if (int closing = close_file(fd); closing != 0 && err == 0) err = closing;
  return err;
}

int append_to_journal(const std::string& path, const JournalEnd& end,
                      std::string_view transactions) {
  std::string text;
  // An empty line between transactions, whatever a torn write or a hand
  // edit left at the end.
  if (end.whole_size > 0 && !end.ends_in_blank_line) {
    text.append(end.ends_in_newline ? "\n" : "\n\n");
  }
  text.append(transactions);
  return append_to_file(path.c_str(), text);
}
