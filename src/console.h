// The console: prompts out, answers in, a line at a time.
//
// Input has two levels. Bytes not yet delivered to the program are pending
// keystrokes (in the terminal, a pipe, or read ahead into our buffer). The
// console input stream holds the one line being read: when it is empty, a
// read takes in the next whole line, ending in '\n'. Discarding empties the
// stream and leaves the pending bytes alone, so keys typed ahead and later
// lines of a pipe are never lost.
//
// CR LF ends a line as LF does: a CR right before the LF that ends a line
// is not part of it, and on a terminal, where Enter gives a CR alone, an LF
// right after that CR is not a second line. A CR elsewhere is kept.
//
// A byte 26 (Ctrl-Z), or Ctrl-D at the start of a line on a terminal, ends
// console input: the characters typed before it are still delivered, and
// every later read reports the end of input. On a terminal that suspends
// the program at Ctrl-Z, the byte never comes.
//
// On a terminal, Ctrl-C at the answer of a dialogue cancels the dialogue:
// reads report the end of input, as they would at its real end, until the
// menu reads its next command. At the menu and at a key wait it ends the
// program.
#ifndef VEXLOR_CONSOLE_H_
#define VEXLOR_CONSOLE_H_

#include <stdio.h>

#include <string>
#include <string_view>

#include "utf8.h"

class LineEditor;

class Console {
 public:
  // Reads from |in_fd| and writes to |out|. With |editing|, |in_fd| is a
  // terminal: the console echoes what is typed and edits the line by the
  // keys of keys.h, and control characters are never part of it. Without
  // it, bytes are taken as they come, as from a pipe.
  Console(int in_fd, FILE* out, bool editing);

  // The next character of the console input stream, or EOF at the end of
  // input and once a dialogue is cancelled.
  int get_char();

  // The next character of the menu's command line, as get_char(). Ends a
  // cancelled dialogue, and Ctrl-C at its prompt ends the program.
  int get_command_char();

  // Empties the console input stream (the rest of the current line).
  void discard();

  // On a terminal, the next line to be typed starts out holding |initial|
  // when the stream is empty. Through a pipe it does nothing.
  void fill_in(std::string_view initial);

  // Blocks until a keystroke is pending or input has ended, without
  // taking the keystroke; on a terminal, Enter or Space ends the wait and
  // is taken.
  void wait_for_pending_key();

  // On a terminal: waits for a key and takes it. Returns its bytes, an Esc
  // pressed alone as "\033"; empty at the end of input and for a key that
  // ends input (Ctrl-D), which stays pending for the next read.
  std::string take_key();

  // On a terminal, ends the row the cursor is on when anything stands on
  // it, so that whatever comes next starts a line of its own.
  void end_line();

  // On a terminal, erases what was written since the last line end (a
  // prompt that ends no line), also the rows it wrapped over, and puts the
  // cursor where it began.
  void erase_line();

  bool in_is_terminal() const { return editing_; }

  // Writes |text| to the console.
  void write(std::string_view text);

  // Erases the screen.
  void clear();

  FILE* out() const { return out_; }
  // Input comes from a terminal, a person typing.
  bool editing() const { return editing_; }
  bool out_is_terminal() const { return out_is_terminal_; }

  // |text| from a file or typed earlier, as it may be shown: on a
  // terminal with its control characters made visible (see
  // visible_controls), elsewhere as it is.
  std::string shown(std::string_view text) const;

 private:
  int next_char(bool cancellable);
  // Takes the next line into the stream. False at the end of input, and
  // when |cancellable| and Ctrl-C cancelled the line.
  bool take_line(bool cancellable);
  bool take_piped_line();
  bool edit_line(bool cancellable);
  // Ctrl-C at a dialogue's answer: shows it and gives the line up.
  void cancel_line(LineEditor* editor, std::string* echo);
  // After a stop: writes the key wait's prompt again, a prompt that ends
  // no line as it stood.
  void redraw_key_prompt();
  // Input has ended on a line holding |text|, which is the last line
  // unless it is still the filled-in |initial|. False when it is none.
  bool take_last_line(std::string_view text, std::string_view initial);
  // The next pending byte, reading more when none is buffered. EOF at the
  // end of the input file.
  int next_byte();
  // Reads what the input has. False at its end; true also when a signal
  // came first and nothing was read.
  bool read_more();

  int in_fd_;
  FILE* out_;
  bool editing_;
  bool out_is_terminal_;
  std::string line_;  // the console input stream
  size_t line_pos_ = 0;
  std::string pending_;  // bytes read ahead, not yet delivered
  size_t pending_pos_ = 0;
  bool file_ended_ = false;        // read() reported the end of the input file
  bool input_ended_ = false;       // no more lines will be delivered
  bool line_ended_by_cr_ = false;  // the last line ended in Enter's CR
  bool cancelled_ = false;         // Ctrl-C cancelled a dialogue
  std::string screen_line_;        // written since the last line feed
  std::string initial_;            // what the next edited line starts with
  std::string last_line_;          // the last whole line written
};

// Reads one line into |field|, without its '\n'. Returns false when input
// has ended before any character of the line; a last line cut short by the
// end of input still counts.
bool read_field_line(Console& console, std::string* field);

// As above, but on a terminal the line starts out holding |initial| (no
// line feed in it) with the cursor at its end, so that Enter keeps it.
// Through a pipe |initial| is ignored.
bool read_field_line(Console& console, std::string* field,
                     std::string_view initial);

// Prints the key prompt and waits for a key, which stays pending.
void wait_for_key(Console& console);

// Erases the screen.
void clear_screen(Console& console);

// Writes |text| to the console.
void print(Console& console, std::string_view text);

#endif  // VEXLOR_CONSOLE_H_
