// Initialisation and registration: how a component process starts the library and tells it what it can do.
//
// cli_init names the component, starts its CLI thread (unless the name begins with "clic", the shell),
// announces its tag data to the CLI server and, unless the name begins with "clis" or "clic", opens the
// component's stored configuration in the shared database. The component then registers its command callbacks,
// hooks and debug flags, and may stop its CLI thread again with cli_exit_thread. Every call acts on the
// process's cli_component_g.
//
// This file is the top of the library: it also connects the lower layers to the upper ones (cli_wire_layers).
//
// The init calls are meant to run once, from the component's main thread, before other library calls;
// registrations write the component without locks, before messages for them arrive.
#ifndef CLI_COMMON_CLI_INIT_H
#define CLI_COMMON_CLI_INIT_H

#include <stdint.h>

#include "cli_common/cli_component.h"
#include "platform/quix/quix.h"

extern "C" {
// Result of opening the shared database at initialisation (0 or the platform's error code).
extern int g_rcode;

// cli_init_with_opts(name, tag, tag_data, 0).
int cli_init(const char* name, const char* tag, void* tag_data);
// -6 ("Invalid arg") for a null name (traced); otherwise cli_internal_init(name, tag, tag_data, -1, options).
// `options` steers the replay of stored configuration.
int cli_init_with_opts(const char* name, const char* tag, void* tag_data, unsigned options);
// Initialises once: names the component (its command queue then binds `sap`, -1 for any), and unless the name
// begins with "clic" starts the CLI thread and sends the tag data to the server; unless it begins with "clis"
// or "clic", opens the component's shared database (result in g_rcode). 0; -500 ("General Error") when the
// shared database cannot be opened (logged; the component stays initialised). A later call returns 0 and
// changes nothing.
int cli_internal_init(const char* name, const char* tag, void* tag_data, quix_sap_t sap, unsigned options);
// Starts the CLI thread (component_c::spawn_thread): 1 running, 0 failure.
int cli_start_thread(void);

// Registers a command callback (component_c::add_command): 0, or -1 without memory.
int cli_register_cmd(const char* name, cli_callback_t callback, void* data);
// Registers `name` as a debug switch: when it runs, `*flag` becomes 1 when the keyword "debug" was given and not
// negated by "no" (just before it or anywhere after it), else 0; the command returns 0. -6 for a null flag
// (nothing registered); else as cli_register_cmd.
int cli_register_debug_boolean(const char* name, int* flag);
// Store the pre- or post-hook (replacing earlier ones); 1.
int cli_register_pre_hook(cli_callback_t callback, void* data);
int cli_register_post_hook(cli_callback_t callback, void* data);
// Runs the hooks around the registered command `name` from now on: 1; 0 when no such command is registered.
int cli_register_cmd_hook(const char* name);

// Sets the exiting flag and, once initialised, wakes the CLI thread with an exit request and waits until it has
// ended. No thread is joined when none was started (a "clic" process, a failed start), when the request could
// not be sent, or when called on the CLI thread itself.
void cli_exit_thread(void);
// Kept for callers of the former interface: nothing.
void cli_detach(void);
// From now on the component's traces (component_c::add_trace) go to the event history `uuid`, with records
// whose first word is `record_word`, under `subtype`.
void cli_set_trace_buffer(unsigned uuid, int record_word, int subtype);
// Stores `value` in cli_debug_g.
void cli_set_debug(unsigned value);
// The CLI thread's id.
void cli_get_thread(unsigned long* out);
}

// Fills the tables through which the lower layers call the upper ones (the wiring headers in
// cli_common/internal/), with every upper feature this build has. Called by cli_internal_init and
// cli_start_thread; calling it again changes nothing.
void cli_wire_layers();

#endif
