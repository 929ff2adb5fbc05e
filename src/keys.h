// The keys of a terminal, from the bytes it sends: printable characters,
// control keys and the escape sequences of cursor and function keys. Only
// the console's line editing uses them; input from a pipe is taken as it
// comes.
#ifndef VEXLOR_KEYS_H_
#define VEXLOR_KEYS_H_

#include <stddef.h>

#include <string_view>

enum class Key {
  kText,         // a character to insert
  kEnter,        // CR or LF
  kLeft,         // Left arrow, Ctrl-B
  kRight,        // Right arrow, Ctrl-F
  kHome,         // Home, Ctrl-A
  kEnd,          // End, Ctrl-E
  kBackspace,    // Backspace (Ctrl-H) or DEL
  kDelete,       // the Delete key
  kCtrlD,        // ends input on an empty line, else as Delete
  kKillToEnd,    // Ctrl-K
  kKillToStart,  // Ctrl-U
  kKillWord,     // Ctrl-W: the word before the cursor
  kEndOfInput,   // Ctrl-Z, where it reaches the program as a key
  kInterrupt,    // Ctrl-C, where it reaches the program as a key
  kIgnored,      // any other control character or escape sequence, and
                 // any byte that is not UTF-8
};

struct KeyPress {
  Key key;
  size_t length;  // bytes taken; 0 when |bytes| ends inside the key
};

// The key that |bytes| begin with. With |complete|, no more bytes will
// follow, and a key cut short counts as far as it goes.
//
// An escape sequence is a CSI (ESC [, parameters, a final byte) or an SS3
// (ESC O, a final byte) and is taken whole, modifiers included; one for a
// key the console does not use is ignored whole. ESC followed by anything
// else is ignored alone.
KeyPress parse_key(std::string_view bytes, bool complete);

#endif  // VEXLOR_KEYS_H_
