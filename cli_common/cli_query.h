// Mode, session and component queries: what a command carries besides its arguments - the mode it runs in
// and the arguments of the modes around it, the terminal, the user and the session, whether it is
// interactive, a rollback or a new command, its routing context - and a few small tools that components share:
// routing-component names, feature numbers to component ids, VLAN bit maps printed as ranges, port locations,
// temporary file names, byte-buffer writers, the user's terminal and the build-information command.
//
// Texts returned point into the command's message and stay valid while the command runs. Missing fields give
// the documented defaults. Every call that takes a cdata gives its "absent" result for a null cdata.
#ifndef CLI_COMMON_CLI_QUERY_H
#define CLI_COMMON_CLI_QUERY_H

#include <signal.h>
#include <stdint.h>
#include <stdio.h>

#include "cli_common/cli_string.h"
#include "platform/im/orle_range.h"

// The running command (cli_common/cli_command_context.h).
struct _cli_data_t;

// Room a text given to cli_vlan_range_to_string must have, and a buffer given to cli_tmpnam.
#define CLI_VLAN_RANGE_TEXT_SIZE 500
#define CLI_TMPNAM_SIZE 16

// Tags of the XML form of cli_print_build_info, one per value.
#define CLI_BUILD_INFO_TAG_NAME "name"
#define CLI_BUILD_INFO_TAG_VERSION "version"
#define CLI_BUILD_INFO_TAG_BUILT "built"
#define CLI_BUILD_INFO_TAG_EXTRA "extra"

extern "C" {

// Non-zero: the command line was rewritten before it was parsed; the parser's caret text is then appended to
// what the caller already holds (cli_common/cli_error.h). Set with cli_set_cmdline_substituted.
extern uint32_t cli_cmdline_substituted_g;
// Non-zero: the command line came from an alias. Set with cli_set_alias_expanded.
extern uint32_t cli_alias_expanded_g;

// ---- Where and how the command was typed ----

// The mode path ("_CLI_MODE_FIELD"), or with `full` 0 only the text after its last '/'; null without a mode.
const char* cli_get_mode_name(_cli_data_t* cdata, int full);
// 1 when `mode` begins with "/exec/configure/if" (an interface mode); 0 otherwise and for null.
int cli_is_mode_interface(const char* mode);
// The command line ("_CLI_COMMAND_LINE_FIELD"); null when the command carries none (traced).
const char* cli_get_command_line(_cli_data_t* cdata);
// The session's user ("_CLI_SESSION_USERNAME_FIELD"), or "".
const char* cli_get_user_name(_cli_data_t* cdata);
// The session's identifier ("_CLI_SESSION_SESSION_ID_FIELD"), or "Session".
const char* cli_get_session_id(_cli_data_t* cdata);
// 1 and `*name` = the terminal's name when the command came from a terminal ("_CLI_TTY_NAME_FIELD"); else 0.
int cli_get_ttyname(_cli_data_t* cdata, const char** name);
// 1 when the command came from a terminal (a text item "_CLI_TTY_NAME_FIELD" is present); else 0.
int cli_is_interactive(_cli_data_t* cdata);
// 1 while a rollback runs the command: an integer item "_CLI_IS_ROLLBACK" is present (its value is not
// read); else 0.
int cli_is_rollback(_cli_data_t* cdata);
// 1 when the command is new: an integer item "_CLI_COMMAND_NEW_FIELD" is present (its value is not read); else 0.
int cli_is_new_command(_cli_data_t* cdata);
// 1 for a get-next request: an integer item "_CLI_GETNEXT_FIELD" is present (its value is not read); else 0.
int cli_is_getnext(_cli_data_t* cdata);
// 1 when the keyword "no" was given (an item of any type labelled "no"); else 0.
int cli_noed(_cli_data_t* cdata);
// The routing context ("_CLI_ROUTE_CONTEXT_FIELD" as an integer), or 1.
int cli_get_route_context(_cli_data_t* cdata);
// 2 when the keyword "management" was given in "/exec/configure", else 1.
int cli_get_mode_route_context(_cli_data_t* cdata);
// The first text among "<vrf-name>", "<vrf-known-name>", "<vrf-cfg-name>", "_CLI_ROUTE_CONTEXT_FIELD" and
// "management", in this order; null when there is none.
const char* cli_get_vrf_name(_cli_data_t* cdata);

// ---- Per-mode session data ("_CLI_MODE_SESSION_DATA_FIELD", 4 bytes that the server keeps per mode) ----

// `*value` = the first 32-bit word of the data. 1 when the data is exactly 4 bytes long; 0 when it is longer
// (the word is still delivered), shorter (nothing is delivered) or absent.
int cli_get_mode_session_data(_cli_data_t* cdata, unsigned* value);
// Sets the data to `value`, so that the reply carries it to the server, which returns it with the later
// commands of the mode. 1; 0 when it cannot be stored.
int cli_set_mode_session_data(_cli_data_t* cdata, unsigned value);

// ---- Arguments of the enclosing modes ----

// The VRF of an enclosing mode: the text of "<vrf-name>", "<vrf-known-name>" or "<vrf-cfg-name>", or
// "management" for that keyword, whichever comes first; null when none.
const char* cli_get_mode_vrf(_cli_data_t* cdata);
// 1 when the mode's VRF is "management".
int cli_vrf_is_context_management(_cli_data_t* cdata);
// The number of an enclosing "<vni_id>" (integer or unsigned), or 0.
unsigned int cli_get_mode_evpn_vni(_cli_data_t* cdata);
// The number of an enclosing "<tpg-id>" or "<tpg-cfg-id>", or 0.
unsigned int cli_get_mode_l2_tpg_id(_cli_data_t* cdata);
// The bridge-domain list of an enclosing "<id>" (TLV_TYPE_MRANGE_COMMA), or null (also when it is shorter than
// its count promises).
orle_int_multi_range_* cli_get_mode_bd_mrange(_cli_data_t* cdata);
// The VLAN list of an enclosing "<vlan-id-create-delete>", or null (also when shorter than its count).
orle_int_multi_range_* cli_get_mode_vlan_mrange(_cli_data_t* cdata);
// The value of the TLV_TYPE_NUMBER item whose whole label is `label`, or null.
void* cli_get_userdef(_cli_data_t* cdata, const char* label);
// The interface of the mode ("<interface>" as seen from "/exec/configure"), or null.
const char* cli_get_mode_if_name(_cli_data_t* cdata);
// Sets "_CLI_INTERFACE_FIELD" of the command's message to `name`. 1; 0 when it cannot be stored.
int cli_set_mode_if_name(_cli_data_t* cdata, const char* name);
// The interface manager's index of the mode's interface, once it is ready; 0 when there is none or it does not
// become ready after one retry of the shared database client (each step traced).
unsigned int cli_get_mode_iod(_cli_data_t* cdata);

// ---- NSAP arguments (a 72-byte record; any other size traces "dxc: Error in nsap size" and gives 0) ----

// A TLV_TYPE_SID: `*name` = its name (null when empty) and 6 address bytes into `id`. 1, or 0.
int cli_get_sid(_cli_data_t* cdata, const char* label, const char** name, unsigned char* id);
// A TLV_TYPE_NID: as cli_get_sid with 7 bytes.
int cli_get_nid(_cli_data_t* cdata, const char* label, const char** name, unsigned char* id);
// A TLV_TYPE_LID: `*name` as above, the address into `addr` (at most 23 bytes) and its length into `*length`.
// 0 as well for a null `length` (traced).
int cli_get_lid(_cli_data_t* cdata, const char* label, const char** name, void* addr, unsigned* length);
// A TLV_TYPE_NET: the address into `addr` (at most 23 bytes) and its length into `*length`. 1, or 0.
int cli_get_net(_cli_data_t* cdata, const char* label, void* addr, unsigned* length);

// ---- The user's terminal ----

// Opens the command's terminal ("_CLI_TTY_NAME_FIELD") for writing, unbuffered, and blocks SIGINT and SIGTSTP
// for the calling thread, saving its previous mask in `*old_mask`. Only a terminal device opens: null for a
// null `old_mask`, a command without a terminal, or a path that is missing, a symbolic link or not a terminal
// (the mask is then unchanged). Close it with cli_close_tty.
FILE* cli_open_tty(_cli_data_t* cdata, sigset_t* old_mask);
// Restores the thread's mask from `*old_mask` and closes `tty`. 1; 0 for a null stream or mask.
int cli_close_tty(_cli_data_t* cdata, FILE* tty, sigset_t* old_mask);

// ---- Process flags ----

// Stores cli_cmdline_substituted_g.
void cli_set_cmdline_substituted(unsigned int on);
// Stores cli_alias_expanded_g.
void cli_set_alias_expanded(unsigned int on);
// cli_alias_expanded_g.
unsigned int cli_is_alias_expanded(void);

// ---- Components ----

// 1 when `name` is a routing component ("ospf", "bgp", "isis", ... in any case); 0 otherwise and for null.
int cli_is_router_component(const char* name);
// 1 and `*name` = the component that the command's keywords address ("clis", "ospf", ..., "urib" for
// "routing" with "ip"); 0 with `*name` untouched when they address none.
int cli_get_component_name(_cli_data_t* cdata, string_c* name);
// The component id of a feature number; 0 for a number without one.
int cli_map_feature_to_cid(int feature);

// ---- Small tools ----

// Appends the VLAN ids set in `bitmap` (a word that is not read, then 128 words of 32 bits; id n is bit
// 31 - n % 32 of word 1 + n / 32) to `text` as ranges ("1-3,5,10-11"), `text` having room for
// CLI_VLAN_RANGE_TEXT_SIZE bytes. Only ids from 1 up to `limit` - 1 are written; nothing for a map whose lowest
// set id is 0, and nothing at all for a null map or text.
void cli_vlan_range_to_string(const unsigned int* bitmap, char* text, int limit);
// A port location "a/b/c" of three numbers of 0 to 255: 1 and the numbers in `*a`, `*b`, `*c`; 0 otherwise,
// with each given output set to 255.
int cli_parse_port_location(const char* text, unsigned char* a, unsigned char* b, unsigned char* c);
// Creates a new empty file "/tmp/cli_XXXXXX" (the Xs made unique) and returns its name, written into `buf`
// (CLI_TMPNAM_SIZE bytes) or, for a null `buf`, into a buffer of the calling thread; null when no file could be
// created.
char* cli_tmpnam(char* buf);
// Copies the 4 bytes of `value` to `*cursor`, advances it by 4 and takes 4 from `*room`; the caller ensures the
// room.
void cli_write_int(char** cursor, int* room, int value);
// The same for `length` bytes of `data`.
void cli_write_data(char** cursor, int* room, const void* data, unsigned length);
// Reads 4 bytes from `*cursor` into `*value`, advances it and takes 4 from `*room`: 1; 0 with nothing moved
// when `*room` is below 4.
int cli_read_int(char** cursor, int* room, int* value);

// ---- Build information ----

// The built-in build-information output. With the argument "<comp-string>" naming this component `name`:
// the thread list when "threads" is given, else "%-15s%-20s%s\n%s\n" of name, version, built and extra. With
// "<comp-string>" naming another component: nothing, and a non-zero result. Without "<comp-string>": the thread
// list for "threads", else "%-15s%-20s%s\n" of name, version and built. In XML output the values carry the
// CLI_BUILD_INFO_TAG_* tags. Returns what cli_new_printf returns (text: its length + 1; XML: the number of
// values), the number of threads listed (-1 when the thread table cannot be read), or the non-zero comparison
// result for another component.
int cli_print_build_info(_cli_data_t* cdata, const char* name, const char* version, const char* built,
                         const char* extra);

}  // extern "C"

#endif
