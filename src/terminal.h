// The terminal on standard input, when there is one. Its echo is off for
// the whole run; the console switches it to key-at-a-time input only while
// it waits for input, and does its own echo and line editing meanwhile.
#ifndef VEXLOR_TERMINAL_H_
#define VEXLOR_TERMINAL_H_

// Returns true when |fd| is a terminal. Remembers its settings and makes
// sure they are restored however the program ends (exit, SIGINT, SIGTERM,
// SIGHUP). Call once at start-up.
bool terminal_open(int fd);

// Key-at-a-time input: no line buffering, no echo, Ctrl-Z and Ctrl-D
// arrive as bytes, Ctrl-C still interrupts. No-op without a terminal.
void terminal_enter_raw();

// Back to the settings found at start-up. No-op without a terminal.
void terminal_leave_raw();

// The terminal's width in columns; 0 when it is not known.
int terminal_columns();

// True once after the terminal's window has changed its size. The change
// also interrupts a read of the terminal, which then fails with EINTR.
bool terminal_resized();

#endif  // VEXLOR_TERMINAL_H_
