// The line being typed at a prompt on a terminal: the text, the cursor in
// it, and the bytes that make the screen show them. The cursor moves and
// the text is erased by whole characters as the terminal draws them (see
// utf8.h): a zero-width character goes with the one before it.
//
// Lines longer than the terminal's width wrap; the editor keeps track of
// the row the cursor is on, relative to the first row of the prompt, and
// redraws prompt and line from there when an edit is more than typing or
// erasing at the end.
#ifndef VEXLOR_LINE_EDITOR_H_
#define VEXLOR_LINE_EDITOR_H_

#include <stddef.h>

#include <string>
#include <string_view>

#include "keys.h"

// A place on the screen relative to the prompt's first row.
struct ScreenPlace {
  size_t row;
  size_t column;
};

class LineEditor {
 public:
  // Starts an empty line. |prompt| is what stands on the screen from the
  // start of its row to the cursor; |width| the terminal's columns.
  void start(std::string_view prompt, size_t width);

  // Starts the line holding |initial|, with the cursor at its end, and
  // appends to |echo| what draws it after the prompt. Control characters
  // in |initial| are drawn visible (see visible_controls) and kept as they
  // are in the text; |initial| holds no line feed.
  void start(std::string_view prompt, size_t width, std::string_view initial,
             std::string* echo);

  // Edits the line by |key|; |bytes| are the key's bytes, inserted for
  // Key::kText. Keys that end the line or the input are not the editor's
  // and do nothing. Appends what the screen needs to |echo|.
  void apply(Key key, std::string_view bytes, std::string* echo);

  // The terminal is |width| columns wide now. Redraws the line, on the
  // assumption that the terminal has rewrapped what it showed, as most do.
  void resize(size_t width, std::string* echo);

  // The screen no longer shows the line (the program was stopped, and the
  // shell wrote meanwhile), and the terminal is |width| columns wide: draws
  // prompt and line again from the start of the cursor's row.
  void draw_anew(size_t width, std::string* echo);

  // Leaves the cursor at the start of the row after the line.
  void finish(std::string* echo);

  // Shows that the line was given up ("^C" after it), then leaves the
  // cursor at the start of the next row.
  void cancel(std::string* echo);

  const std::string& text() const { return text_; }

 private:
  // Where the cursor stands when it is at text_[pos]: where that
  // character goes, or for the end, where the next would.
  ScreenPlace place_of(size_t pos) const;
  size_t width_at(size_t pos) const;
  // The position of the previous and next cursor stop.
  size_t previous_stop(size_t pos) const;
  size_t next_stop(size_t pos) const;
  void insert(std::string_view bytes, std::string* echo);
  // Removes text_[from, to) and puts the cursor at |from|.
  void erase(size_t from, size_t to, std::string* echo);
  void move_to(size_t pos, std::string* echo);
  // Draws prompt and text anew; the terminal's cursor is on |row|.
  void redraw(size_t row, std::string* echo);

  std::string prompt_;
  std::string text_;
  size_t cursor_ = 0;  // a byte position in text_
  size_t width_ = 80;
  // Where the prompt and the text end, before a full row is left for the
  // next: column width_ at most. Kept so that typing is not quadratic.
  ScreenPlace end_ = {0, 0};
};

#endif  // VEXLOR_LINE_EDITOR_H_
