// Running test code on threads shaped like the library's own.
#include "tests/unit/support/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>

namespace cli_test {

// Runs a callable on a thread with a chosen stack size and joins it before returning, so the body
// can be passed by address.
void on_small_stack(const std::function<void()>& body, unsigned stack_bytes) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_bytes), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  int started = pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body));
  // The attributes go before the check because a failing ASSERT_EQ returns from the function.
  pthread_attr_destroy(&attr);
  ASSERT_EQ(started, 0);
  pthread_join(thread, nullptr);
}

}  // namespace cli_test
