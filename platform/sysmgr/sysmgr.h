// System manager of the platform: where a service's running configuration lives, the supervisor state, the
// heartbeat that tells the system manager a long job is still alive, and whether this process is a forked copy.
//
// Configuration URIs. A service's running configuration is named by a URI built from the setting
// CLI_RUNNING_CONFIG_URI (default "sys:/running"): "<base>/<uuid>" for the service with that identifier, which
// sysmgr_uri_complete extends with a store name ("sys:/running/261/clis-nvdb"). A URI is a name only; the
// shared database maps it to a file of its own.
//
// Supervisor state. 1 (active) unless the process set another value: a service runs configuration commands only
// while it is 1.
#ifndef PLATFORM_SYSMGR_SYSMGR_H
#define PLATFORM_SYSMGR_SYSMGR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Supervisor states.
#define SYSMGR_SUPSTATE_ACTIVE 1
#define SYSMGR_SUPSTATE_STANDBY 2

// The running-configuration URI of the service `uuid`, in a buffer of the calling thread that its next call
// overwrites. Never null.
const char* sysmgr_running_cfg_uri_get(uint32_t uuid);
// `uri` completed with the store `name`: "<uri>/<name>" (just `uri` for a null or empty name; "" for a null
// uri), in a buffer of the calling thread that its next call overwrites; `flags` is accepted and not used.
// Never null.
const char* sysmgr_uri_complete(const char* uri, int flags, const char* name);

// The supervisor state of this process: SYSMGR_SUPSTATE_ACTIVE unless sysmgr_supstate_set changed it.
int sysmgr_supstate_get(void);
// Sets the supervisor state (a service that goes standby, or a test); returns the previous one.
int sysmgr_supstate_set(int state);

// Tells the system manager that the caller is alive; `flags` is accepted and not used. 0.
int sysmgr_heartbeat(int flags);
// Heartbeats this process has given so far.
unsigned sysmgr_heartbeat_count(void);

// 1 in a process made by fork() from the process that loaded the platform (and not replaced by exec since),
// else 0.
int cli_is_forked_process(void);

#ifdef __cplusplus
}
#endif

#endif
