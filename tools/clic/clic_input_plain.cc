// build-requires: !readline
// Line input without readline: the prompt, then a plain line; '?' and TAB are ordinary characters.
#include <stdio.h>

#include <iostream>

#include "tools/clic/clic_input.h"

void clic_input_start(const clic_input_hooks_s&, const std::string&) {}

bool clic_input_read(const std::string& prompt, std::string* line) {
  fputs(prompt.c_str(), stdout);
  fflush(stdout);
  return static_cast<bool>(std::getline(std::cin, *line));
}

void clic_input_stop() {}
