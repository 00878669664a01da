// Default run-time options of the sanitizer builds, compiled into every test, helper and fuzz program of such a
// build, so that a program behaves the same whether CTest, a test or a person starts it. Options given in the
// environment (ASAN_OPTIONS, UBSAN_OPTIONS, TSAN_OPTIONS) still override these.
//
// Any report is a failure: the first one stops the program with abort(), which a test run sees as a crash.
// Leaks are checked when the program exits. Allocations too large for the heap return null, as the C library's
// malloc does, so that the library's out-of-memory paths run instead of the sanitizer's own stop.
//
// Nothing is suppressed. A report in code we cannot change (the C library, GoogleTest) would be suppressed here,
// through __tsan_default_suppressions or __lsan_default_suppressions, one entry per report with its reason; a
// report in our own code is mended instead.

extern "C" {

__attribute__((used, visibility("default"))) const char* __asan_default_options() {
  return "halt_on_error=1:abort_on_error=1:detect_leaks=1:allocator_may_return_null=1:"
         "detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:"
         "strict_string_checks=1:print_summary=1";
}

__attribute__((used, visibility("default"))) const char* __ubsan_default_options() {
  return "halt_on_error=1:abort_on_error=1:print_stacktrace=1:report_error_type=1";
}

__attribute__((used, visibility("default"))) const char* __tsan_default_options() {
  return "halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:allocator_may_return_null=1";
}

}
