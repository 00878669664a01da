// The interface manager: the process's table of the device's interfaces, each with its index (if_index.h),
// its name as the device writes it, and whether it is ready (up and able to take configuration).
//
// The table is the union of two sources:
//   - the interface table file named by the setting CLI_IM_TABLE (unset or empty: no file). It is read when
//     first needed and again whenever it changes (its size, time or inode differ at a lookup), so a test or
//     the reference server changes the device's interfaces by writing a new file and renaming it into place.
//     One interface per line: its name, then optionally "ready" (the default) or "down"; blanks around the
//     words, blank lines and lines starting with '#' are skipped:
//
//         # name        state
//         Ethernet1/1   ready
//         Ethernet1/2   down
//         port-channel10
//         mgmt0
//
//     A file with a line that is not of that form (an unknown name or state, a second interface of the same
//     index) is refused whole: the interfaces read from the last good version stay, and the message log says
//     which line is wrong (once per version of the file);
//   - interfaces registered by calls of this process (im_register_if), which win over the file's entry of the
//     same index.
// The calls may be made from any thread.
#ifndef PLATFORM_IM_IM_H
#define PLATFORM_IM_IM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The setting that names the interface table file.
#define IM_TABLE_SETTING "CLI_IM_TABLE"

// Adds the interface `name` to the table, or changes its state: ready non-zero means ready. 0, or -1 with
// errno EINVAL when the name is no interface name (if_index_from_name), ENOMEM.
int im_register_if(const char* name, int ready);
// Takes back a registration of this process (the file's entry of that index, if any, shows again). 0, or -1
// with errno EINVAL for a bad name, ENOENT when it was not registered.
int im_unregister_if(const char* name);
// Takes back every registration of this process.
void im_clear_registered(void);

// Reads the interface table file now. 0 when it was read (or no file is set); -1 with errno when it cannot
// be read (ENOENT and the like: the table then has no file entries) or is refused (EINVAL: the entries of the
// last good version stay).
int im_reload(void);

// The index of the interface `name` (as if_index_from_name reads it) when the table has it, else 0.
uint32_t im_get_if_by_name(const char* name);

// 0 when the table has the interface `if_index` and it is ready; 1 when it has it and it is not ready; -1
// with errno ENOENT when it does not have it.
int im_is_if_ready(uint32_t if_index);

// The name of the interface `if_index` when the table has it, else null. The text lies in a buffer of the
// calling thread, valid until its next call.
const char* im_get_if_name(uint32_t if_index);

// Writes the name of any valid index into `buf` (snprintf conventions, as snprintf_if_index: the table is not
// consulted, so traces can name interfaces that have gone) and returns its length; -1 with errno EINVAL and
// "" in `buf` for an invalid index.
int im_get_ifindex_name(uint32_t if_index, char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
