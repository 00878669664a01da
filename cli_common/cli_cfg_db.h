// Configuration command-line records: how a component keeps the CLI server's configuration database (nvdb) in
// step with its own state. It records a command line it accepted, removes one (by the line or by the command's
// name), rewrites the line the server stores for the command now running, asks the server to dispatch the
// negation of commands, and asks whether a command line or command name is configured.
//
// Two layers of calls:
//   - request builders (cli_db_*): a destination component ("clis", or an alternate database component) and
//     finished fully-qualified (fq) strings; one request each;
//   - command-side wrappers: the running command's handle and a printf-style format; they build the fq command
//     from the format and the running command's message (its CLI_FQ_PARENT_FIELD, CLI_FQ_COMMAND_FIELD,
//     CLI_ALTERNATE_NV_DB_FIELD, and whether it came from a terminal) and call a builder.
//
// The requests, as the server receives them (fields in this order, then the command name and reason of every
// request, and the sender SAP of those that wait; text unless marked):
//
//     "_cli_db_add_command"              _CLI_FQ_COMMAND_FIELD (the part below configuration mode),
//                                        _CLI_COMMENT_FIELD (only when a comment is given),
//                                        _CLI_IS_INTERACTIVE_FIELD integer
//     "_cli_db_del_command_line"         _CLI_FQ_COMMAND_FIELD (as given), _CLI_IS_INTERACTIVE_FIELD integer
//     "_cli_db_set_command_line"         _CLI_FQ_COMMAND_FIELD, _CLI_COMMAND_LINE_FIELD
//     "_cli_db_handle_command"           _CLI_FQ_COMMAND_FIELD, _CLI_COMMENT_FIELD (always),
//                                        _CLI_COMMAND_CRYPT_FIELD integer
//     "_cli_db_del_command_name"         _CLI_FQ_PARENT_FIELD (the part below configuration mode),
//                                        _CLI_COMMAND_NAME_FIELD, then only with a key _CLI_KEY_FIELD and
//                                        _CLI_KEY_VALUE_FIELD, _CLI_IS_INTERACTIVE_FIELD integer
//     "_cli_db_dispatch_negate_commands" _CLI_FQ_COMMAND_FIELD, _CLI_MODE_FIELD, _CLI_NEGATE_ALL_FIELD integer
//     "_cli_db_exists_command_line"      _CLI_FQ_COMMAND_FIELD; waits: answer _CLI_COMMAND_EXISTS_FIELD integer
//     "_cli_db_exists_command"           _CLI_FQ_COMMAND_FIELD, _CLI_MODE_FIELD (only when given),
//                                        _CLI_VRF_NAME_FIELD (only when given and not "default"); waits:
//                                        answer _CLI_COMMAND_EXISTS_FIELD integer
//     "_cli_purge_my_named_cmd"          _CLI_COMPONENT_FIELD, _CLI_TAG_FIELD, _CLI_COMMAND_NAME_FIELD,
//                                        _CLI_EPID_FIELD unsigned (process id), _CLI_COMPONENT_SAP_FIELD integer
//                                        (the component's command SAP)
//
// An fq command below configuration mode begins with one element marker, or with two when the command stands
// directly in configuration mode and was built by a delete wrapper or for the VRF "default"; a receiver compares
// fq commands with their leading element markers and blanks skipped.
//
// Existence answered from the shared database: when the component's shared database (SDB) is open,
// cli_db_exists_command_line does not ask the server but walks the component's own records (keys of
// cli_sdb_key.h, data holding CLI_ARGS_FIELD, the serialized argument list with its CLI_FQ_COMMAND_FIELD);
// cli_exists_command_name always does. Both first wait until the SDB is populated (cli_sdb_wait_populated).
//
// Failures are reported by traces only (the "api: ", "ser: " and "dxc: " traces and the component trace); no
// write request reports to its caller. All calls run on the caller's thread; the ones that wait block it until
// the server answers.
#ifndef CLI_COMMON_CLI_CFG_DB_H
#define CLI_COMMON_CLI_CFG_DB_H

#include <stdarg.h>
#include <stddef.h>

struct _cli_data_t;

extern "C" {
// ---- request builders ----

// Records `fq_cmd` (its part below configuration mode), with `comment` when not null. Nothing for a null fq.
void cli_db_add_command_line(const char* dest, const char* fq_cmd, const char* comment, unsigned int interactive);
// Removes the line `fq_cmd`.
void cli_db_del_command_line(const char* dest, const char* fq_cmd, unsigned int interactive);
// Makes the server store `command_line` for `fq_cmd`.
void cli_db_set_command_line(const char* dest, const char* command_line, const char* fq_cmd);
// Hands `fq_cmd` with its comment (null: "") and crypt marker to the server. Nothing for a null fq.
void cli_db_handle_command_line(const char* dest, const char* fq_cmd, const char* comment, unsigned int crypt);
// Removes the commands `cmd_name` of the mode `fq_parent` (those whose `key` has `key_value` when a key is
// given; a key without a value sends the value ""). Nothing for a null parent or name.
void cli_db_del_command_name(const char* dest, const char* fq_parent, const char* cmd_name, const char* key,
                             const char* key_value, unsigned int interactive);
// Asks the server to dispatch the negation of `fq_cmd` in `mode`. The send's result; -500 for a null fq.
int cli_db_dispatch_negate_commands(const char* dest, const char* fq_cmd, const char* mode, unsigned int negate_all);
// 1 when the line `fq_cmd` is configured: from the SDB when it is open (`dest` not consulted), else the
// server's answer. 0 when it is not, when the answer is missing or the request fails, or for a null fq.
int cli_db_exists_command_line(const char* dest, const char* fq_cmd);
// The server's answer whether `fq_cmd` exists in `mode` (null: any) of `vrf` (null or "default": the default
// VRF). 0 when absent or on failure. The first argument is not read.
int cli_exists_command_name_in_vrf(_cli_data_t* unused, const char* fq_cmd, const char* mode, const char* vrf);
// Asks the server to purge the commands `cmd_name` of `component` and `tag`. 0; -500 for a null name.
int cli_purge_my_named_cmd(const char* cmd_name, const char* component, const char* tag);

// ---- command-side wrappers ----

// Records the command formatted from `fmt`: a command of the running command's mode (configuration mode when
// the message names none), or an fq command (single or multi form) put under configuration mode.
void cli_add_command_line(_cli_data_t* cdata, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Records the command as one of "vrf context <vrf>" (of configuration mode itself for the VRF "default").
void cli_add_command_line_for_vrf(_cli_data_t* cdata, const char* vrf, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// Removes the command formatted from `fmt` from the running command's mode (nothing when the message names no
// mode), or the fq command it forms, unchanged.
void cli_del_command_line(_cli_data_t* cdata, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void cli_vdel_command_line(_cli_data_t* cdata, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));
// Removes the command from "vrf context <vrf>".
void cli_del_command_line_for_vrf(_cli_data_t* cdata, const char* vrf, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// Whether the command (formed as cli_del_command_line forms it) is configured; 0 when the message names no mode.
int cli_exists_command_line(_cli_data_t* cdata, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Replaces the running command's CLI_COMMAND_LINE_FIELD with the formatted line; while stored configuration is
// being delivered, also makes the server store that line for the command's fq command.
void cli_set_command_line(_cli_data_t* cdata, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Removes the running command's own line (taken as text, never as a format), when it has one.
void cli_del_command_current(_cli_data_t* cdata);
// Removes the commands `cmd_name` of the running command's mode.
void cli_del_command_name(_cli_data_t* cdata, const char* cmd_name);
void cli_del_command_name_all(_cli_data_t* cdata, const char* cmd_name);
// The same for the commands whose `key` has `key_value` (both required).
void cli_del_command_name_key(_cli_data_t* cdata, const char* cmd_name, const char* key, const char* key_value);
// Records / removes a command of configuration mode itself, at "clis".
void cli_add_fq_command_line(const char* cmd);
void cli_del_fq_command_line(const char* fq_cmd);
// Appends the element marker and the formatted text to the text in `buf`, writing no more than `size` bytes with
// the terminator; what does not fit is cut. A buffer without room is left as it is, terminated.
void cli_create_fq_command(char* buf, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// From the SDB: with `count` 0, 1 when a record of the component has the command name `cmd_name`, else 0; with
// `count` non-zero, how many of the component's records have it (0 when none). The first argument is not read.
int cli_exists_command_name(_cli_data_t* unused, const char* cmd_name, int count);

// ---- the shared database ----

// Waits until the component's SDB is populated: its first record holds CLI_SDB_READY_FIELD = 0. Returns at once
// once seen (the component's populated flag), else probes every 100 ms, without limit. CLI_OK; CLI_ERR_GENERAL
// at once when the component's SDB is not open (nothing could ever populate it).
int cli_sdb_wait_populated(void);
}

#endif
