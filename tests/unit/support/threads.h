// Running test code on threads shaped like the library's own.
#ifndef TESTS_UNIT_SUPPORT_THREADS_H
#define TESTS_UNIT_SUPPORT_THREADS_H

#include <functional>

namespace cli_test {

// Stack size of the library's CLI thread: walks of outside input must fit in it.
constexpr unsigned kCliThreadStack = 262144;

// Runs `body` to its end on a new thread with a stack of `stack_bytes`, and waits for it. Fails the running
// test when the thread cannot be started.
void on_small_stack(const std::function<void()>& body, unsigned stack_bytes = kCliThreadStack);

}  // namespace cli_test

#endif
