// Line input of the shell: readline line editing and history where the build has readline, plain lines
// otherwise. '?' and TAB ask the hooks, which ask the server.
#ifndef TOOLS_CLIC_CLIC_INPUT_H
#define TOOLS_CLIC_CLIC_INPUT_H

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

struct clic_input_hooks_s {
  // '?' typed after `line`: the text to show under it (the help list, or why the line is wrong).
  std::function<std::string(const std::string& line)> help;
  // TAB after `line`: the words that may complete it; `start` receives the byte where the word begins.
  std::function<std::vector<std::string>(const std::string& line, size_t* start)> complete;
};

// Starts line editing on the terminal with `hooks`; `history_file` (may be empty: none) is read now and
// written by clic_input_stop.
void clic_input_start(const clic_input_hooks_s& hooks, const std::string& history_file);
// Reads one line after `prompt`; false at the end of input. Lines that are not blank enter the history.
bool clic_input_read(const std::string& prompt, std::string* line);
void clic_input_stop();

#endif
