// The CLI's catalogue of system-log messages and their emission through the platform message log.
#ifndef CLI_COMMON_CLI_SYSLOG_H
#define CLI_COMMON_CLI_SYSLOG_H

// Emits the catalogue message WARN_OUT_OF_MEMORY ("Out of memory %s:%d") for the source `file` (the name the
// system logs, for example "cli_common/cli_string", whatever our file is called) and `line`, rate-limited.
void cli_report_out_of_memory(const char* file, int line);

// The out-of-memory report of a class operation, with the line it is written on.
#define CLI_OUT_OF_MEMORY(file) cli_report_out_of_memory((file), __LINE__)

#endif
