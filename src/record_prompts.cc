// What the commands' dialogues share: a record's prompts and the y/N question.

#include "record_prompts.h"

#include "answer_checks.h"
#include "numbers.h"

namespace {

// The check given to the node number alone, so an empty node number is asked for again while the
// other unchecked fields take any answer, empty included.
bool is_not_empty(std::string_view text) { return !text.empty(); }

}  // namespace

const FieldPrompt kFieldPrompts[] = {
    {"  Fido node #: ", &node_record::node_number, is_not_empty, kNodeAgain},
    {"     BBS name: ", &node_record::bbs_name},
    {"Name of sysop: ", &node_record::sysop_name},
    {"      Phone #: ", &node_record::phone_number},
    {"       Street: ", &node_record::street},
    {"         City: ", &node_record::city},
    {"     Province: ", &node_record::province},
    {"  Postal Code: ", &node_record::postal_code},
    {"      Country: ", &node_record::country},
    {"    Date paid: ", &node_record::date_paid, is_calendar_date, kDateAgain},
    {"  Amount Paid: ", &node_record::amount_paid, is_dollar_amount,
     kAmountAgain},
};
// Ties the prompt table to kRecordFields, so a field added to one and not the other stops the
// build; ask_fields and the tests index both by the same position.
static_assert(std::size(kFieldPrompts) == std::size(kRecordFields));

bool ask_field(Console& console, const FieldPrompt& prompt, std::string* answer,
               std::string_view initial) {
  // Copied because a rejected answer replaces it as the line's start on the next turn, while
  // |initial| stays the value the record held for the comparison below.
  std::string start(initial);
  for (;;) {
    print(console, prompt.label);
    if (!read_field_line(console, answer, start)) return false;
    // A node number kept as it was stored stays as it is, blanks and all.
    if (prompt.field == &node_record::node_number && *answer != initial) {
      *answer = bare_node_number(*answer);
    }
    // A prompt without a check takes the first answer read.
    if (prompt.check == nullptr || prompt.check(*answer)) return true;
    // An answer equal to the stored value passes unchecked, so a record holding an old date that
    // fails is_calendar_date can be kept by leaving the line as it is. With an empty |initial|
    // this never applies, and every answer must pass the check.
    if (!initial.empty() && *answer == initial) return true;
    print(console, prompt.again);
    // On a terminal the answer stays in the line, to be put right.
    start = *answer;
  }
}

bool ask_fields(Console& console, node_record* record, size_t first, size_t end,
                const node_record* initial) {
  for (size_t i = first; i < end; ++i) {
    const FieldPrompt& prompt = kFieldPrompts[i];
    std::string_view start;
    // The pointer to member picks the same field of |*initial| as the one answered in |*record|.
    if (initial != nullptr) start = initial->*prompt.field;
    // Answers go straight into |*record|, so fields answered before input ends stay set even
    // though false is returned.
    if (!ask_field(console, prompt, &(record->*prompt.field), start)) {
      return false;
    }
  }
  return true;
}

bool ask_after_node_number(Console& console, node_record* record,
                           const NodeLookup& look_up) {
  // When look_up is not called or knows nothing, |known| stays default-constructed, and ask_fields
  // is still handed its fields as the lines' starts.
  node_record known;
  std::string line;
  // Only an editing console consults look_up, and an empty std::function is never called.
  if (look_up && console.editing() &&
      look_up(record->node_number, &line, &known)) {
    print(console, line);
  }
  // Index 1 onward, because the node number at index 0 is already answered.
  return ask_fields(console, record, 1, std::size(kFieldPrompts), &known);
}

bool prompt_record(Console& console, node_record* record,
                   const NodeLookup& look_up) {
  print(console, kAddHeading);
  // The node number is asked with no initial value, so its check always applies; && skips the
  // remaining fields once input ends.
  return ask_field(console, kFieldPrompts[0], &record->node_number, {}) &&
         ask_after_node_number(console, record, look_up);
}

bool ask_yes(Console& console, std::string_view question, bool* yes) {
  print(console, question);
  std::string answer;
  if (!read_field_line(console, &answer)) return false;
  *yes = answer == "y" || answer == "Y";
  return true;
}

std::string record_line(const Console& console, const node_record& record) {
  return console.shown(record.node_number) + ", sysop " +
         console.shown(record.sysop_name) + ", BBS " +
         console.shown(record.bbs_name);
}

std::string dollars(double value) {
  std::string text = format_money(value);
  // Strips the blanks format_money may put in front, as in "   35.00" to "35.00", before the
  // dollar sign is added.
  text.erase(0, text.find_first_not_of(' '));
  return "$" + text;
}

bool can_rewrite(const Console& console) {
  // A console that is not editing always passes; only a terminal asks can_change_database.
  return !console.editing() || can_change_database(true);
}

bool ask_node(Console& console, const char* question, std::string* node) {
  print(console, question);
  if (!read_field_line(console, node)) return false;
  *node = bare_node_number(*node);
  return true;
}
