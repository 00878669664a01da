// The shell's pager. A screen holds rows - 1 lines of output and the "--More--" line.
#include "tools/clic/clic_pager.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {
// Writes command output to a descriptor and waits for a key whenever rows_ - 1 lines have been
// shown. write() sends the text line by line and asks more() before the line that would overflow
// the screen; more() sets lines_ according to the key. A quit or a failed write sets stopped_, and
// later text is dropped until start() resets both for the next command.
const char kMore[] = "--More--";
// Eight blanks, as wide as the prompt, between two returns to the line's start.
const char kErase[] = "\r        \r";
}  // namespace

pager_c::pager_c(int in_fd, int out_fd, int rows) : in_fd_(in_fd), out_fd_(out_fd), rows_(rows) {}

void pager_c::start() {
  lines_ = 0;
  stopped_ = false;
}

int pager_c::terminal_rows(int fd) {
  struct winsize ws;
  if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 1) return ws.ws_row;
  const char* env = getenv("LINES");
  int n = env ? atoi(env) : 0;
  return n > 1 ? n : 24;
}

bool pager_c::put(const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(out_fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool pager_c::more() {
  if (!put(kMore, sizeof kMore - 1)) return false;
  struct termios saved;
  bool raw = tcgetattr(in_fd_, &saved) == 0;
  if (raw) {
    struct termios t = saved;
    t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(in_fd_, TCSANOW, &t);
  }
  char key = 'q';
  for (;;) {
    ssize_t n = read(in_fd_, &key, 1);
    if (n < 0 && errno == EINTR) continue;
    // End of input or a read error counts as q, otherwise the loop would never end.
    if (n <= 0) key = 'q';
    if (key == ' ' || key == '\r' || key == '\n' || key == 'q' || key == 'Q') break;
  }
  if (raw) tcsetattr(in_fd_, TCSANOW, &saved);
  put(kErase, sizeof kErase - 1);
  if (key == ' ') {
    lines_ = 0;
  } else if (key == '\r' || key == '\n') {
    // Leaves room for one line: with 24 rows the count becomes 22, the next newline makes it 23,
    // and the prompt returns.
    lines_ = rows_ - 2;
  } else {
    return false;
  }
  return true;
}

bool pager_c::write(const std::string& text) {
  if (stopped_) return false;
  size_t at = 0;
  while (at < text.size()) {
    // Checked only while text remains, so output that exactly fills the screen ends without a
    // prompt.
    if (rows_ > 1 && lines_ >= rows_ - 1 && !more()) {
      stopped_ = true;
      return false;
    }
    size_t nl = text.find('\n', at);
    size_t end = nl == std::string::npos ? text.size() : nl + 1;
    if (!put(text.data() + at, end - at)) {
      stopped_ = true;
      return false;
    }
    // A piece without a newline is not counted; the call that completes the line counts it.
    if (nl != std::string::npos) ++lines_;
    at = end;
  }
  return true;
}
