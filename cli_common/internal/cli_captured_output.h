// The file in which a command's output is captured (cli_get_output) and from which the end of the command
// reads it back: "output_<pid>" in the directory of captured output. That directory is the setting
// CLI_OUTPUT_DIR when set and not empty; otherwise "/volatile", as on the device, when it is a directory this
// process may write; otherwise a private directory "cli-volatile-<uid>" in TMPDIR (or /tmp), created mode 0700
// and used only while it is a real directory of this user that nobody else may enter.
//
// Commands of one process that capture at the same time (the CLI thread and a transient thread, say) each get a
// file of their own: the first takes slot 0, "output_<pid>"; while it holds it, the next ones take slots 1 and up,
// "output_<pid>-<slot>". A slot is held from the open until cli_captured_output_release.
#ifndef CLI_COMMON_INTERNAL_CLI_CAPTURED_OUTPUT_H
#define CLI_COMMON_INTERNAL_CLI_CAPTURED_OUTPUT_H

#include "cli_common/cli_string.h"

// Slots of captured-output files that may be held at once in a process.
#define CLI_CAPTURED_OUTPUT_SLOTS 64u

// The captured-output path of slot `slot` of this process into `path`. 0; -1 with errno when no directory can be
// used.
int cli_captured_output_path(fixed_string_c& path, unsigned slot);
// Takes a free slot and opens (creating, truncating) its captured-output file for reading and writing, without
// following a symbolic link, close-on-exec, mode 0600; refuses anything but a regular file of this user. The
// descriptor, with the slot in `*slot`; or -1 with errno (EBUSY when every slot is held), and no slot is held.
// `path` receives the path either way (empty when none could be made).
int cli_captured_output_open(fixed_string_c& path, unsigned* slot);
// Gives the slot back (its file is the caller's to remove first).
void cli_captured_output_release(unsigned slot);

#endif
