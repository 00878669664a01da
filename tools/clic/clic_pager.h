// The shell's pager: output of a command written to the terminal a screen at a time, with "--More--" between
// screens. At "--More--" a space shows the next screen, Enter (or Return) one more line, and q stops the
// command's output: everything after it is discarded and the server is told to stop the component.
#ifndef TOOLS_CLIC_CLIC_PAGER_H
#define TOOLS_CLIC_CLIC_PAGER_H

#include <string>

class pager_c {
 public:
  // Writes to `out_fd`; reads keys from `in_fd` (put in raw mode while it waits for one, when it is a
  // terminal). `rows` is the screen height; 0 or less writes everything without stopping.
  pager_c(int in_fd, int out_fd, int rows);

  // A new command's output: a full screen before the first "--More--", nothing stopped.
  void start();
  // Shows `text` (any piece of the output: lines may be split between calls). False once the user stopped
  // this command's output, or the terminal is gone; the text is then dropped.
  bool write(const std::string& text);
  bool stopped() const { return stopped_; }

  // The screen height of terminal `fd`: its window size, else the setting LINES, else 24.
  static int terminal_rows(int fd);

 private:
  // Shows "--More--" and waits for a key; false for q (or end of input).
  bool more();
  bool put(const char* p, size_t n);

  int in_fd_, out_fd_, rows_;
  int lines_ = 0;
  bool stopped_ = false;
};

#endif
