// The CLI server's serial thread as the CLI thread and the component see it (cli_component_threads.cc). The
// serial list is guarded by one lock for every append and every removal.
#ifndef CLI_COMMON_INTERNAL_CLI_SERIAL_THREAD_H
#define CLI_COMMON_INTERNAL_CLI_SERIAL_THREAD_H

#include "cli_common/cli_msg.h"

// Creates and starts the serial thread ("clis-serial-thread", 786432-byte stack) with an empty list, and returns
// once the thread has its queue and its command context. false when it could not be had, or could not have
// those (it has ended then): the server then runs the serialized commands on its CLI thread.
bool cli_serial_thread_start();
// True while a serial thread exists (it was started and not stopped).
bool cli_serial_thread_exists();
// Appends the heap message `msg` (CLI_MTRACK_MSG) to the serial list, which then owns it, and wakes the thread.
// false when there is no serial thread (the caller keeps the message).
bool cli_serial_thread_append(msg_c* msg);
// Sets the stop flag and wakes the thread; waits at most `timeout_ms` milliseconds for it to end. Messages still
// on the list are not executed; they are freed once the thread has ended.
void cli_serial_thread_stop(int timeout_ms);

#endif
