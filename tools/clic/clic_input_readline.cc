// build-requires: readline
// Line input through GNU readline: editing, history, '?' help and TAB completion.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// readline's headers need stdio first.
#include <readline/history.h>
#include <readline/readline.h>

#include "tools/clic/clic_input.h"

namespace {

// Connects readline's callbacks to the hooks of the shell. The callbacks get no pointer of the
// caller's, so the hooks, the history path and the current completion words live in file-level
// variables. A TAB goes to on_tab, which fills g_words from the hook, and readline then draws them
// one by one from next_word. clic_input_start has to run before lines are read, since it installs
// the hooks and key bindings.
clic_input_hooks_s g_hooks;
std::string g_history;
std::vector<std::string> g_words;

int on_question(int, int) {
  // Only the text before the cursor is asked about.
  std::string line(rl_line_buffer, static_cast<size_t>(rl_point));
  std::string text = g_hooks.help ? g_hooks.help(line) : std::string();
  printf("?\n%s", text.c_str());
  if (!text.empty() && text.back() != '\n') printf("\n");
  fflush(stdout);
  // The cursor now stands below the help text; without this readline would redraw as if it were
  // still on the old line.
  rl_on_new_line();
  rl_redisplay();
  return 0;
}

char* next_word(const char*, int state) {
  static size_t at;
  if (state == 0) at = 0;
  if (at >= g_words.size()) return nullptr;
  // Readline frees each match, so it needs its own malloc'ed copy.
  return strdup(g_words[at++].c_str());
}

char** on_tab(const char*, int, int end) {
  // Keeps readline from falling back to file names when there is no word to offer.
  rl_attempted_completion_over = 1;
  std::string line(rl_line_buffer, static_cast<size_t>(end));
  size_t start = line.size();
  g_words = g_hooks.complete ? g_hooks.complete(line, &start) : std::vector<std::string>();
  if (g_words.empty()) return nullptr;
  return rl_completion_matches("", next_word);
}

}  // namespace

void clic_input_start(const clic_input_hooks_s& hooks, const std::string& history_file) {
  g_hooks = hooks;
  g_history = history_file;
  rl_readline_name = "clic";
  // Words of a command line are separated by blanks only: '/' and ',' belong to interface lists.
  rl_completer_word_break_characters = const_cast<char*>(" \t");
  rl_attempted_completion_function = on_tab;
  rl_bind_key('?', on_question);
  using_history();
  if (!g_history.empty()) read_history(g_history.c_str());
}

bool clic_input_read(const std::string& prompt, std::string* line) {
  char* got = readline(prompt.c_str());
  if (!got) return false;
  *line = got;
  free(got);
  if (line->find_first_not_of(" \t") != std::string::npos) add_history(line->c_str());
  return true;
}

void clic_input_stop() {
  if (!g_history.empty()) write_history(g_history.c_str());
}
