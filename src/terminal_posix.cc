#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <initializer_list>

#include "terminal.h"

namespace {

int g_fd = -1;
struct termios g_saved;
volatile sig_atomic_t g_raw = 0;

void restore() {
  if (g_raw) {
    // TCSANOW: keys typed ahead must survive the switch.
    tcsetattr(g_fd, TCSANOW, &g_saved);
    g_raw = 0;
  }
}

void on_fatal_signal(int signo) {
  restore();
  signal(signo, SIG_DFL);
  raise(signo);
}

void install_handlers() {
  struct sigaction action = {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    sigaction(signo, &action, nullptr);
  }
  atexit(restore);
}

}  // namespace

bool terminal_open(int fd) {
  if (!isatty(fd) || tcgetattr(fd, &g_saved) != 0) return false;
  g_fd = fd;
  install_handlers();
  return true;
}

void terminal_enter_raw() {
  if (g_fd < 0 || g_raw) return;
  struct termios raw = g_saved;
  raw.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  raw.c_lflag |= ISIG;
  raw.c_iflag |= ICRNL;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Ctrl-Z ends console input, so it must not suspend the program.
  raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  g_raw = 1;
  tcsetattr(g_fd, TCSANOW, &raw);
}

void terminal_leave_raw() {
  if (g_fd >= 0) restore();
}
