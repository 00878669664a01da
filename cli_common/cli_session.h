// Sessions, locks, the running configuration, restart and debug save: requests through which a component acts
// on the CLI server's sessions and configuration as a whole. It has the running configuration written into a
// file, locks and unlocks a configuration file for a terminal session, ends a terminal session, saves a debug
// command line, marks a mode as inheriting its parent's configuration, and asks the server to restart the
// component's configuration process.
//
// The requests, as the server receives them (fields in this order, then the command name and reason of every
// request, and the sender SAP of those that wait; text unless marked):
//
//     "_cli_write_running_command"     _CLI_FILENAME_FIELD (an empty file the component made, for the server to
//                                      write into), _CLI_FQ_COMMAND_FIELD integer 1 (only for fully-qualified
//                                      output), "suppressed" integer 1 (only for the suppressed form), then
//                                      only with a parent _CLI_FQ_PARENT_FIELD and "local" integer 1; waits:
//                                      a return code 0 means the file holds the configuration
//     "_cli_lock_config_file_cmd"      _CLI_SESSION_FILENAME_FIELD, _CLI_SESSION_TTY_FIELD (the base name of the
//                                      terminal, "unknown" without one), _CLI_SESSION_COMPONENT_FIELD (the
//                                      component's full name), _CLI_SESSION_USERNAME_FIELD, _CLI_EPID_FIELD
//                                      unsigned (process id); waits: return code 0 grants the lock; a refusal
//                                      names the holder in _CLI_SESSION_USERNAME_FIELD and _CLI_SESSION_TTY_FIELD
//     "_cli_unlock_config_file_cmd"    _CLI_SESSION_FILENAME_FIELD, _CLI_SESSION_TTY_FIELD, _CLI_EPID_FIELD
//                                      unsigned
//     "_cli_terminate_session_cmd"     _CLI_SESSION_TTY_FIELD; waits
//     "_cli_save_debug_command"        _CLI_COMMAND_LINE_FIELD, _CLI_TTY_NAME_FIELD (only when given)
//     "_cli_set_inherit_attribute_cmd" _CLI_FQ_PARENT_FIELD (the mode, below configuration mode),
//                                      _CLI_INHERIT_FIELD integer, _CLI_INHERIT_PROPAGATE_FIELD integer
//     "_cli_restart_me_cmd"            keyword items naming the component's configuration process: for a
//                                      component "isis_lumet..." the texts "lumet" = "lumet" and "domain" =
//                                      "domain"; for any other the text <name> = <name>, then for "bgp..." the
//                                      text "<as>", for "eigrp..." "<eigrp-ptag>", else with a tag "<tag>",
//                                      holding the component's tag
//
// All calls run on the caller's thread; those that wait block it until the server answers.
#ifndef CLI_COMMON_CLI_SESSION_H
#define CLI_COMMON_CLI_SESSION_H

#include "cli_common/cli_string.h"

struct _cli_data_t;

// Bytes cli_get_rc_suppressed writes at most into its buffer, the terminator included.
#define CLI_RC_FILE_NAME_MAX 4096

// Has the server write the running configuration into a new temporary file ("/tmp/cli_XXXXXX"), fully
// qualified when `fq`, in its suppressed form when `suppressed`, only below `fq_parent` when given. 0 with
// the file's name in `file`; -24 (CLI_ERR_FILE_NOT_FOUND) when no temporary file can be made; otherwise the
// request's failure, and the file is removed.
int cli_get_running_config(fixed_string_c& file, const char* fq_parent, unsigned int fq, unsigned int suppressed);
// Locks the configuration file `file` for `user` on this terminal: 1 when the server granted it; 0 when it
// did not (or did not answer), with `holder_user` the holder's user ("none" when the answer names none) and
// `holder_tty` the holder's terminal (empty when it names none).
int cli_lock_config_file(const char* file, const char* user, fixed_string_c& holder_user,
                         fixed_string_c& holder_tty);

extern "C" {
// cli_get_running_config(name, null, 0, 1) with the name copied into `file` (CLI_RC_FILE_NAME_MAX bytes), which
// is emptied first. Its result.
int cli_get_rc_suppressed(char* file);
// Unlocks `file` for this terminal: 1, whatever the send gives.
int cli_unlock_config_file(const char* file);
// Ends the terminal session `tty`: 1 when the server answered 0, else 0.
int cli_terminate_session(const char* tty);
// Saves the debug command line `line` (of terminal `tty`, when given).
void cli_save_debug_cmd(const char* line, const char* tty);
// Marks the running command's mode (its parent, or the parent of its fq command) as inheriting its parent's
// configuration: 1 when sent; 0 when the command has neither.
int cli_set_inherit_attribute(_cli_data_t* cdata, int inherit, int propagate);
// Asks the server to restart the component's configuration process: 0; -13 (CLI_ERR_FIELD) when an item cannot
// be set, and then nothing is sent.
int cli_restart_me(void);
}

#endif
