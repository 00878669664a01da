// The debug commands that every component registers as built-ins: the library's debug word and the memory
// drain (the exit command is the runtime's, cli_exit_cli). A component never calls them itself; they run when
// the CLI server sends "_cli_debug_cli_command" or "_cli_drain_memory_command".
#ifndef CLI_COMMON_CLI_DEBUG_CMDS_H
#define CLI_COMMON_CLI_DEBUG_CMDS_H

// The running command (cli_common/cli_command_context.h).
struct _cli_data_t;

extern "C" {
// "_cli_debug_cli_command": the mask is the OR of every integer "<debug-flag>" of the command, or all ones with
// the keyword "all". The negated form clears the mask's bits in cli_debug_g; otherwise cli_debug_g becomes the
// mask. Prints "CLI:debugging flag set to the following 0x..." on the process's standard output. Returns 0.
int cli_global_debug_cli(_cli_data_t* cdata, void* data);

// "_cli_drain_memory_command", a test aid that leaves the process almost without heap: keeps a block of
// "<bytes-to-save>" bytes (unsigned; none when absent), allocates blocks of 100000, 1000, 100 and 1 bytes until
// each size fails and never releases them, then releases the kept block, so that about that many bytes stay
// free. Prints "Draining memory" and "Drained memory with <bytes> free" on standard output. Returns 0.
int cli_global_drain_memory(_cli_data_t* cdata, void* data);
}

#endif
