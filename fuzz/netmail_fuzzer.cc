// A stored message of any names, subject and text: a 190-byte header whose
// name and subject fields hold each text's longest start that fits before
// their NUL without cutting a UTF-8 character, the addresses as little-
// endian words, then kludge lines and the text with every CR LF or LF made
// a CR and every NUL and 0x01 shown as ^@ and ^A, so that the text can
// neither end the message early nor add a kludge; then one NUL.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

#include "fuzz_util.h"
#include "netmail.h"

namespace {

// Takes the text up to the next byte 0xff off |*bytes|.
std::string take_part(std::string_view* bytes) {
  size_t end = bytes->find('\xff');
  std::string part(bytes->substr(0, end));
  bytes->remove_prefix(end == std::string_view::npos ? bytes->size() : end + 1);
  return part;
}

uint16_t take_word(std::string_view* bytes) {
  uint16_t word = 0;
  for (int i = 0; i < 2 && !bytes->empty(); ++i) {
    word =
        static_cast<uint16_t>(word << 8 | static_cast<uint8_t>(bytes->front()));
    bytes->remove_prefix(1);
  }
  return word;
}

bool is_continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

// The field of |size| bytes (its NUL last) at |at| holds |text|'s start.
void check_field(const std::string& message, size_t at, size_t size,
                 std::string_view text) {
  std::string_view field(message.data() + at, size);
  FUZZ_CHECK(field.back() == '\0');
  size_t kept = std::min(field.find('\0'), text.size());
  FUZZ_CHECK(field.substr(0, kept) == text.substr(0, kept));
  if (kept < text.size() && text[kept] != '\0') {
    // Cut short: at the start of a character, and only continuation
    // bytes of it up to the field's end.
    FUZZ_CHECK(kept == 0 || !is_continuation(text[kept]));
    for (size_t i = kept + 1; i < std::min(text.size(), size - 1); ++i) {
      FUZZ_CHECK(is_continuation(text[i]));
    }
  }
  if (text.substr(0, size - 1).find('\0') == std::string_view::npos) {
    FUZZ_CHECK(field.substr(kept).find_first_not_of('\0') == std::string::npos);
  }
}

uint16_t word_at(const std::string& message, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(message[at]) |
                               static_cast<uint8_t>(message[at + 1]) << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  NetmailMessage m;
  for (FidoAddress* a : {&m.from, &m.to}) {
    a->zone = take_word(&bytes);
    a->net = take_word(&bytes);
    a->node = take_word(&bytes);
    a->point = take_word(&bytes);
  }
  m.serial = take_word(&bytes);
  m.written = 1700000000;
  m.from_name = take_part(&bytes);
  m.to_name = take_part(&bytes);
  m.subject = take_part(&bytes);
  std::string text(bytes);
  m.text = text;

  std::string message = format_stored_message(m);
  FUZZ_CHECK(message.size() > kHeaderBytes && message.back() == '\0');
  check_field(message, 0, kNameBytes + 1, m.from_name);
  check_field(message, 36, kNameBytes + 1, m.to_name);
  check_field(message, 72, kSubjectBytes + 1, m.subject);
  FUZZ_CHECK(word_at(message, 166) == m.to.node);
  FUZZ_CHECK(word_at(message, 168) == m.from.node);
  FUZZ_CHECK(word_at(message, 172) == m.from.net);
  FUZZ_CHECK(word_at(message, 174) == m.to.net);

  std::string expected_text;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\0' || text[i] == '\x01') {
      expected_text += text[i] == '\0' ? "^@" : "^A";
    } else {
      expected_text += text[i] == '\n' ? '\r' : text[i];
    }
  }
  std::string_view body(message);
  body.remove_prefix(kHeaderBytes);
  body.remove_suffix(1);
  // The kludges come first, each a line of its own starting with 0x01.
  while (body.starts_with('\x01')) {
    size_t end = body.find('\r');
    FUZZ_CHECK(end != std::string_view::npos);
    body.remove_prefix(end + 1);
  }
  FUZZ_CHECK(body == expected_text);
  return 0;
}
