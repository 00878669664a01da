// Dynamic items, ranges, parse conditions, component tags and exit commands: what a component tells the CLI
// server about the parts of the grammar and of its own registration that are only known at run time - the
// keywords of a dynamic token (the names of configured objects, say), the bounds of a dynamic range, its parse
// condition, its tag and tag data, its commands, and the modes on whose exit it wants to be told.
//
// Every call sends one request to "clis" and waits for no answer. The requests, as the server receives them
// (fields in this order, then the command name and reason of every request; text unless marked; "only when"
// fields are left out otherwise):
//
//     "_cli_add_dynamic_item_api"        _CLI_TOKEN_NAME_FIELD, _CLI_TOKEN_ITEM_FIELD, _CLI_PID_FIELD unsigned
//                                        (only when non-zero: the owning process, or the VRF number),
//                                        _CLI_TOKEN_HELP_FIELD (only when given)
//     "_cli_del_dynamic_item_api"        _CLI_TOKEN_NAME_FIELD, _CLI_TOKEN_ITEM_FIELD, _CLI_PID_FIELD unsigned
//                                        (only when non-zero)
//     "_cli_del_dynamic_token_api"       _CLI_TOKEN_NAME_FIELD
//     "_cli_set_dynamic_range_api"       _CLI_RANGE_NAME_FIELD, _CLI_RANGE_TYPE_FIELD integer (2 signed, 9 unsigned,
//                                        20 hexadecimal: 4-byte bounds; 15 long long: 8-byte bounds),
//                                        _CLI_RANGE_LOWER_FIELD and _CLI_RANGE_UPPER_FIELD of that type, holding
//                                        the bounds in host byte order
//     "_cli_set_parse_condition"         _CLI_COMPONENT_FIELD
//     "_cli_unset_parse_condition"       _CLI_COMPONENT_FIELD
//     "_cli_add_comp_tag_data_command"   _CLI_COMPONENT_FIELD, _CLI_TAG_FIELD, _CLI_TAG_DATA_FIELD integer,
//                                        _CLI_EPID_FIELD unsigned (process id), _CLI_COMPONENT_SAP_FIELD integer
//                                        (the component's command SAP), _CLI_CTAGS_OPTIONS_FIELD unsigned
//     "_cli_del_comp_tag_data_command"   _CLI_COMPONENT_FIELD, _CLI_TAG_FIELD, _CLI_TAG_DATA_FIELD integer,
//                                        _CLI_EPID_FIELD unsigned
//     "_cli_purge_my_cmd"                _CLI_COMPONENT_FIELD, _CLI_TAG_FIELD, _CLI_EPID_FIELD unsigned,
//                                        _CLI_COMPONENT_SAP_FIELD integer
//     "_cli_db_del_mode_name"            _CLI_MODE_FIELD, then only when both are given _CLI_KEY_FIELD and
//                                        _CLI_KEY_VALUE_FIELD
//     "_cli_add_change_mode_notifiee_cmd" _CLI_MODE_FIELD, _CLI_COMPONENT_FIELD (the full name: "name-tag", or
//                                        the name without a tag), _CLI_EPID_FIELD unsigned
//     "_cli_del_change_mode_notifiee_cmd" the same fields
//
// When a mode registered with cli_register_exit_cmd is left, the server sends the command "_exit_<mode>_cmd" to
// the component, which runs the registered callback.
//
// Invalid arguments (a null token, item, name or bound; bounds in the wrong order) make a call do nothing; a
// null text of a field that is set travels as "". Only cli_db_del_mode, cli_register_exit_cmd and
// cli_deregister_exit_cmd report send failures.
#ifndef CLI_COMMON_CLI_DYNAMIC_H
#define CLI_COMMON_CLI_DYNAMIC_H

#include "cli_common/cli_component.h"

extern "C" {
// ---- dynamic items of a token ----

void cli_add_dynamic_item(const char* token, const char* item);
void cli_add_dynamic_item_with_help(const char* token, const char* item, const char* help);
// `pid` travels only when non-zero, `help` only when not null.
void cli_add_dynamic_item_with_pid(const char* token, const char* item, unsigned int pid, const char* help);
// The VRF number travels as the item's number (as cli_add_dynamic_item_with_pid(token, item, vrf, help)).
void cli_add_dynamic_item_for_vrf(const char* token, unsigned int vrf, const char* item, const char* help);
void cli_del_dynamic_item(const char* token, const char* item);
void cli_del_dynamic_item_with_pid(const char* token, const char* item, unsigned int pid);
void cli_del_dynamic_item_for_vrf(const char* token, unsigned int vrf, const char* item);
// Removes the whole token.
void cli_del_dynamic_token(const char* token);

// ---- dynamic ranges: nothing is sent for a null name or bound, or a lower bound above the upper ----

void cli_set_dynamic_integer_range(const char* name, const int* lower, const int* upper);
void cli_set_dynamic_uinteger_range(const char* name, const unsigned int* lower, const unsigned int* upper);
void cli_set_dynamic_hex_range(const char* name, const unsigned int* lower, const unsigned int* upper);
void cli_set_dynamic_longlong_range(const char* name, const long long* lower, const long long* upper);

// ---- parse conditions, tags, purge ----

void cli_set_parse_condition(const char* component);
void cli_unset_parse_condition(const char* component);
// Announces the component's tag data (initialisation does this for every component but the shell).
void cli_add_comp_tag_data(const char* component, const char* tag, int tag_data, unsigned int options);
// Withdraws it (the component does this when it goes away).
void cli_del_comp_tag_data(const char* component, const char* tag, int tag_data);
// Asks the server to purge the component's commands.
void cli_purge_my_cmd(const char* component, const char* tag);

// ---- modes ----

// Removes the configuration of `mode` (of the instance whose `key` has `key_value`, when both are given).
// 1 when sent, 0 when the send failed (traced).
int cli_db_del_mode(const char* mode, const char* key, const char* key_value);
// Asks to be told when `mode` is left, and on success records `callback` (with `ctx`) as the component's
// command "_exit_<mode>_cmd": add_exit_command's result (0, or -1 without memory). -500 when the request cannot
// be sent (nothing recorded), or for a null mode.
int cli_register_exit_cmd(const char* mode, cli_callback_t callback, void* ctx);
// Withdraws the request for `mode`: 0, or -500 when it cannot be sent (traced). The component's own record of
// the callback stays.
int cli_deregister_exit_cmd(const char* mode);
}

#endif
