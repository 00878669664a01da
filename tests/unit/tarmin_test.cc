// test-label: threads
// The thread library: error texts, and named threads under the process's thread cap.
#include "platform/threads/tarmin.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "tests/unit/support/capture.h"

namespace {

// Compares the texts of tarmin_strerror and tarmin_perror with the C library's strerror, then runs
// real threads through tarmin_pthread_create under a cap. The live count can lag behind
// pthread_join, so the thread test polls it through live_becomes before it relies on a free place.
// The cap outlives a single call, so that test starts from zero live threads and sets the cap back
// to 0 at its end.
TEST(Tarmin, ErrorTextsWithAndWithoutTag) {
  char buf[128];
  EXPECT_STREQ(tarmin_strerror(ENOENT, buf, sizeof buf), strerror(ENOENT));
  EXPECT_STREQ(tarmin_strerror(999999, buf, sizeof buf), "Unknown error 999999");
  char small[8];
  EXPECT_EQ(strlen(tarmin_strerror(EINVAL, small, sizeof small)), sizeof small - 1);  // cut, terminated

  int written = 0;
  EXPECT_EQ(cli_test::stderr_of([&] { written = tarmin_perror(EEXIST, "cli_share_segment"); }),
            std::string("cli_share_segment: ") + strerror(EEXIST) + "\n");
  // The result counts the bytes written: the tag, ": ", the error text and the newline. The tag
  // literal gives 20, so an 11-letter error text would make 31.
  EXPECT_EQ(written, (int)(strlen("cli_share_segment: \n") + strlen(strerror(EEXIST))));
  EXPECT_EQ(cli_test::stderr_of([] { tarmin_perror(EACCES, nullptr); }), std::string(strerror(EACCES)) + "\n");
  EXPECT_EQ(cli_test::stderr_of([] { tarmin_perror(EACCES, ""); }), std::string(strerror(EACCES)) + "\n");
}

void* report_name(void* out) {
  pthread_getname_np(pthread_self(), static_cast<char*>(out), 32);
  return nullptr;
}

void* exit_early(void*) {
  pthread_exit(nullptr);
  return nullptr;
}

// Waits until `n` threads of the library live (they end a moment after their join partner sees them done).
bool live_becomes(unsigned n) {
  // At most 2000 sleeps of 1 ms, about two seconds; the count is then read once more, so a timeout
  // returns false instead of hanging the test.
  for (int i = 0; i < 2000 && tarmin_pthread_live() != n; ++i) usleep(1000);
  return tarmin_pthread_live() == n;
}

TEST(TarminThreads, NamedThreadsCountAgainstTheCapHoweverTheyEnd) {
  ASSERT_TRUE(live_becomes(0));
  char name[32] = "";
  pthread_attr_t attr;
  ASSERT_EQ(tarmin_pthread_attr_init(&attr), 0);
  ASSERT_EQ(tarmin_pthread_attr_setstacksize(&attr, 262144), 0);
  pthread_t t;
  ASSERT_EQ(tarmin_pthread_create(&t, &attr, report_name, name, "a-name-longer-than-15"), 0);
  pthread_join(t, nullptr);
  EXPECT_STREQ(name, "a-name-longer-t") << "the kernel keeps 15 bytes";
  EXPECT_TRUE(live_becomes(0));

  // The setter returns the cap it replaces, here 0, under which the first thread was allowed to
  // start.
  EXPECT_EQ(tarmin_pthread_limit_set(1), 0u);
  // Static, so that the lambda needs no capture and converts to the plain function pointer a
  // thread start takes.
  static std::atomic<bool> release{false};
  auto hold = [](void*) -> void* {
    while (!release.load()) usleep(1000);
    return nullptr;
  };
  ASSERT_EQ(tarmin_pthread_create(&t, nullptr, hold, nullptr, "held"), 0);
  pthread_t refused;
  EXPECT_EQ(tarmin_pthread_create(&refused, nullptr, hold, nullptr, "refused"), EAGAIN);
  release = true;
  pthread_join(t, nullptr);
  // With a cap of 1 the next create could still get EAGAIN if it ran before the joined thread was
  // counted out.
  ASSERT_TRUE(live_becomes(0));
  ASSERT_EQ(tarmin_pthread_create(&t, nullptr, exit_early, nullptr, nullptr), 0) << "room again";
  pthread_join(t, nullptr);
  EXPECT_TRUE(live_becomes(0)) << "a thread that left by pthread_exit is counted out too";
  EXPECT_EQ(tarmin_pthread_limit_set(0), 1u);
  EXPECT_EQ(tarmin_pthread_create(nullptr, nullptr, hold, nullptr, "x"), EINVAL);
  tarmin_pthread_attr_destroy(&attr);
}

}  // namespace
