// netmail.log: the messages G posted, so that no bill goes out twice.

#include "netmail_log.h"

#include <algorithm>

#include "platform.h"
#include "text_file.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// YYYY-MM-DD, digits where they belong.
bool is_date(std::string_view text) {
  if (text.size() != 10) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((i == 4 || i == 7) ? text[i] != '-' : !is_digit(text[i])) return false;
  }
  return true;
}

bool is_number(std::string_view text) {
  return !text.empty() && text.size() <= 10 &&
         std::ranges::all_of(text, is_digit);
}

// Takes the text up to the next space off |*text|.
std::string_view take_word(std::string_view* text) {
  size_t end = std::min(text->find(' '), text->size());
  std::string_view word = text->substr(0, end);
  text->remove_prefix(std::min(end + 1, text->size()));
  return word;
}

}  // namespace

std::string netmail_log_line(std::string_view date, const FidoAddress& to,
                             uint32_t number, std::string_view msgid) {
  return std::string(date) + " " + format_fido_address(to) + " " +
         std::to_string(number) + " " + std::string(msgid);
}

bool parse_netmail_log_line(std::string_view line, std::string_view* date,
                            FidoAddress* to) {
  // A line cut short loses a field, or digits of the MSGID's serial, last:
  // five whole fields are a whole entry.
  std::string_view rest = line;
  std::string_view day = take_word(&rest);
  std::string_view node = take_word(&rest);
  std::string_view number = take_word(&rest);
  std::string_view origin = take_word(&rest);
  std::string_view serial = rest;
  FidoAddress address;
  FidoAddress from;
  if (!is_date(day) || node.empty() || !parse_fido_address(node, &address) ||
      !is_number(number) || origin.empty() ||
      !parse_fido_address(origin, &from) || serial.size() != 8 ||
      !std::ranges::all_of(serial, is_hex_digit)) {
    return false;
  }
  *date = day;
  *to = address;
  return true;
}

int NetmailLog::open_to_read(const std::string& path) {
  return open_locked(path, kOpenRead, false);
}

int NetmailLog::open_to_post(const std::string& path) {
  int err = open_locked(path, kOpenReadWrite, true);
  if (err != ENOENT) return err;
  // Created whole or not at all: another copy may be creating it too.
  int fd;
  err = open_file(path.c_str(), kOpenReadWrite | kOpenCreate | kOpenExclusive,
                  0666, &fd);
  if (err == 0) {
    close_file(fd);
    created_ = true;
  } else if (err != EEXIST) {
    return err;
  }
  return open_locked(path, kOpenReadWrite, true);
}

int NetmailLog::open_locked(const std::string& path, unsigned flags,
                            bool exclusive) {
  close();
  int fd;
  if (int err = open_regular_file(path.c_str(), flags, &fd); err != 0) {
    return err;
  }
  int64_t size = 0;
  int err = take_lock(fd, exclusive, true);
  // Measured once the lock is ours: another copy may have added to it. An
  // end mark a DOS editor left is read as none and written over.
  if (err == 0) err = text_size(fd, &size);
  if (err == 0) err = open_stream(fd, "rb", &stream_);
  if (err != 0) {
    close_file(fd);
    return err;
  }
  path_ = path;
  fd_ = fd;
  size_ = size;
  checked_end_ = false;
  return 0;
}

int NetmailLog::read_sent(std::string_view date, std::vector<uint64_t>* sent) {
  sent->clear();
  LineReader in(stream_, size_);
  std::string_view line;
  while (in.next_line(&line)) {
    std::string_view day;
    FidoAddress to;
    if (parse_netmail_log_line(line, &day, &to) && day == date) {
      sent->push_back(address_key(to));
    }
  }
  std::ranges::sort(*sent);
  sent->erase(std::unique(sent->begin(), sent->end()), sent->end());
  return in.error();
}

int NetmailLog::record(std::string_view date, const FidoAddress& to,
                       uint32_t number, std::string_view msgid) {
  std::string text;
  if (!checked_end_ && size_ > 0) {
    // A last line that a power cut left without its end gets one, so
    // that it spoils no entry after it.
    char last = '\n';
    size_t got = 0;
    if (int err = read_file_at(fd_, &last, 1, size_ - 1, &got); err != 0) {
      return err;
    }
    if (last != '\n') text = kFileEol;
  }
  text += netmail_log_line(date, to, number, msgid);
  text += kFileEol;
  int err = write_all_at(fd_, text, size_);
  if (err == 0) err = sync_file(fd_);
  if (err == 0 && created_) {
    // The file's name must reach the disk with its first entry.
    err = sync_directory(directory_of(path_).c_str());
    if (err == 0) created_ = false;
  }
  if (err != 0) {
    // Best effort: the write's or the flush's failure is the one told.
    truncate_file(fd_, size_);
    return err;
  }
  size_ += static_cast<int64_t>(text.size());
  checked_end_ = true;
  return 0;
}

void NetmailLog::close() {
  if (stream_ != nullptr) fclose(stream_);  // closes fd_, and so unlocks
  stream_ = nullptr;
  fd_ = -1;
}
