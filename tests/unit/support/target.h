// What the machine the tests run on can do, where the cross build's emulator differs from the device.
//
// qemu-user runs the PowerPC build on this machine, but not every kernel service reaches an emulated program.
// A test whose subject needs such a service asks here and skips with the reason, so that it still runs on the
// host and on the device:
//
//   if (!cli_test::robust_locks_work()) GTEST_SKIP() << cli_test::kNoRobustLocks;
#ifndef TESTS_UNIT_SUPPORT_TARGET_H
#define TESTS_UNIT_SUPPORT_TARGET_H

namespace cli_test {

// True when a process-shared robust mutex held by a process that dies is handed to the next locker with
// EOWNERDEAD. False under qemu-user, which does not implement the kernel's robust futex lists
// (get_robust_list and set_robust_list fail with ENOSYS): there, such a lock stays taken for ever.
bool robust_locks_work();

// The reason to give when skipping for want of robust locks.
extern const char* const kNoRobustLocks;

// True when a datagram socket can peek past the first datagram of its queue (SO_PEEK_OFF). False under
// qemu-user, which does not pass the option on: there the transport counts a kernel queue it cannot drain
// as one message.
bool peek_offsets_work();

// The reason to give when skipping for want of peek offsets.
extern const char* const kNoPeekOffsets;

}  // namespace cli_test

#endif
