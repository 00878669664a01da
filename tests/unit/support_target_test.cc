// The probes of tests/unit/support/target.h tell the truth about the machine the tests run on.
#include "tests/unit/support/target.h"

#include <errno.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(Target, RobustLockProbeMatchesWhatALockLeftByADeadProcessDoes) {
  auto* m = static_cast<pthread_mutex_t*>(
      mmap(nullptr, sizeof(pthread_mutex_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(m, MAP_FAILED);
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  ASSERT_EQ(pthread_mutex_init(m, &attr), 0);
  pthread_mutexattr_destroy(&attr);

  // The child only takes the lock and ends: nothing that would be unsafe after fork.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    pthread_mutex_lock(m);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);

  struct timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_nsec += 300 * 1000 * 1000;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  int r = pthread_mutex_timedlock(m, &until);
  EXPECT_EQ(r == EOWNERDEAD, cli_test::robust_locks_work()) << "timedlock gave " << r;
  if (r == EOWNERDEAD) {
    pthread_mutex_consistent(m);
    pthread_mutex_unlock(m);
  }
  munmap(m, sizeof(pthread_mutex_t));
}

TEST(Target, PeekOffsetProbeMatchesWhatAPeekPastTheFirstDatagramDoes) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, fds), 0);
  ASSERT_EQ(send(fds[1], "a", 1, 0), 1);
  ASSERT_EQ(send(fds[1], "bc", 2, 0), 2);
  int off = 0;
  setsockopt(fds[0], SOL_SOCKET, SO_PEEK_OFF, &off, sizeof off);
  char buf[4];
  EXPECT_EQ(recv(fds[0], buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT), 1);
  // With peek offsets the second peek sees the second datagram; without, the first again.
  EXPECT_EQ(recv(fds[0], buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT) == 2, cli_test::peek_offsets_work());
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
