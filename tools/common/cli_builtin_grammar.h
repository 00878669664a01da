// The CLI server's own grammar: the root mode "exec", configuration mode, and the commands that the server
// itself runs (component "clis"): entering configuration mode, exit, end, and the server's show commands.
// Component grammars build on it: their modes descend from "configure" and their show commands sit beside
// the server's.
#ifndef TOOLS_COMMON_CLI_BUILTIN_GRAMMAR_H
#define TOOLS_COMMON_CLI_BUILTIN_GRAMMAR_H

// Name under which messages cite the built-in grammar.
#define CLI_BUILTIN_GRAMMAR_NAME "<clis built-in>"

// Callback names of the built-in commands.
#define CLIS_CMD_CONFIGURE "clis_configure"
#define CLIS_CMD_EXIT "clis_exit"
#define CLIS_CMD_END "clis_end"
#define CLIS_CMD_SHOW_COMPONENTS "clis_show_cli_components"
#define CLIS_CMD_SHOW_RUNNING "clis_show_running_config"

// The text of the built-in grammar, in the grammar file format.
const char* cli_builtin_grammar();

#endif
