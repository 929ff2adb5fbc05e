#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <initializer_list>

#include "terminal.h"

namespace {

int g_fd = -1;
struct termios g_saved;   // as found at start-up
struct termios g_cooked;  // line mode for the run: no echo, no suspend
volatile sig_atomic_t g_changed = 0;
volatile sig_atomic_t g_resized = 0;

void set(const struct termios& settings) {
  // TCSANOW: keys typed ahead must survive the switch.
  tcsetattr(g_fd, TCSANOW, &settings);
}

void restore() {
  if (g_changed) {
    set(g_saved);
    g_changed = 0;
  }
}

void on_fatal_signal(int signo) {
  restore();
  signal(signo, SIG_DFL);
  raise(signo);
}

void on_resize(int /*signo*/) { g_resized = 1; }

void install_handlers() {
  struct sigaction action = {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaction(signo, &action, nullptr);
  }
  atexit(restore);
  // No SA_RESTART: a resize ends the wait for a key, so that the line
  // being edited is drawn again at once.
  struct sigaction resize = {};
  resize.sa_handler = on_resize;
  sigemptyset(&resize.sa_mask);
  sigaction(SIGWINCH, &resize, nullptr);
}

}  // namespace

bool terminal_open(int fd) {
  if (!isatty(fd) || tcgetattr(fd, &g_saved) != 0) return false;
  g_fd = fd;
  install_handlers();
  // Ctrl-Z ends console input even when typed while a command runs, so it
  // must never suspend the program.
  g_cooked = g_saved;
  g_cooked.c_cc[VSUSP] = _POSIX_VDISABLE;
  // Keys typed while a command runs are echoed once, by the line editing
  // of the prompt that reads them, never by the terminal beforehand.
  g_cooked.c_lflag &= ~(ECHO | ECHONL);
  g_changed = 1;
  set(g_cooked);
  return true;
}

void terminal_enter_raw() {
  if (g_fd < 0) return;
  struct termios raw = g_cooked;
  raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  raw.c_lflag |= ISIG;
  // Enter's CR reaches the line editing as it is, so that a pasted CR LF
  // stays one line end instead of two.
  raw.c_iflag &= ~(ICRNL | INLCR | IGNCR);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  set(raw);
}

void terminal_leave_raw() {
  if (g_fd >= 0) set(g_cooked);
}

int terminal_columns() {
  struct winsize size;
  if (g_fd < 0 || ioctl(g_fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

bool terminal_resized() {
  if (!g_resized) return false;
  g_resized = 0;
  return true;
}
