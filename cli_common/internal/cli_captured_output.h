// The file in which a command's output is captured (cli_get_output) and from which the end of the command
// reads it back: "output_<pid>" in the directory of captured output. That directory is the setting
// CLI_OUTPUT_DIR when set and not empty; otherwise "/volatile", as on the device, when it is a directory this
// process may write; otherwise a private directory "cli-volatile-<uid>" in TMPDIR (or /tmp), created mode 0700
// and used only while it is a real directory of this user that nobody else may enter.
#ifndef CLI_COMMON_INTERNAL_CLI_CAPTURED_OUTPUT_H
#define CLI_COMMON_INTERNAL_CLI_CAPTURED_OUTPUT_H

#include "cli_common/cli_string.h"

// The captured-output path of this process into `path`. 0; -1 with errno when no directory can be used.
int cli_captured_output_path(fixed_string_c& path);
// Opens (creating, truncating) the captured-output file for reading and writing, without following a symbolic
// link, close-on-exec, mode 0600; refuses anything but a regular file of this user. The descriptor, or -1 with
// errno; `path` receives the path either way (empty when none could be made).
int cli_captured_output_open(fixed_string_c& path);

#endif
