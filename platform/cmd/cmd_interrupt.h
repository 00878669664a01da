// Control-C of the interactive shell. A process that wants to notice control-C while it waits for command
// output asks for it once with cmd_control_c_watch: SIGINT then no longer ends the process but interrupts a
// blocking receive (EINTR, no SA_RESTART) and is remembered until cmd_control_c_check reads it.
#ifndef PLATFORM_CMD_CMD_INTERRUPT_H
#define PLATFORM_CMD_CMD_INTERRUPT_H

#ifdef __cplusplus
extern "C" {
#endif

// Installs the SIGINT handler (once per process). Returns 0, or -1 with errno from sigaction.
int cmd_control_c_watch(void);
// 1 when SIGINT arrived since the last check (and forgets it), else 0. Always 0 in a process that did not ask.
int cmd_control_c_check(void);

#ifdef __cplusplus
}
#endif

#endif
