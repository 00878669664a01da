// Allocation-failure sweeps: proving that an operation holds its promises whichever allocation fails.
//
// Every allocation of the library passes one failure switch (cli_alloc_fault_* in cli_common/cli_malloc.h). A
// sweep first runs the operation with the switch only counting, to learn the number P of allocation points it
// passes. Then, for every n from 1 to P, it runs the operation twice more, each time from a fresh state: once
// with only the n-th allocation failing, and once with the n-th and every later one failing ("sticky", as when
// memory stays short). After every run, the caller's check says whether the outcome is acceptable: typically
// that the operation either succeeded completely, or reported its failure and left its object as it was.
//
//   struct state { array<char*, 2> list; };
//   cli_test::alloc_sweep<state>(
//       [](state& s) { ... },                        // set-up, with the switch off: builds the object
//       [](state& s) { return s.list.add(...); },    // the operation, with the switch armed
//       [](state& s, int added, const cli_test::alloc_fault& f) {
//         return f.none() ? added == 1 : added == 0 || added == 1; });   // true when acceptable
//
// The state is default-constructed for every run and destroyed after its check, so that destructors release
// whatever the run left. The operation may return void; the check then receives (state&, fault). A form
// without state takes just the operation and the check: alloc_sweep(op, check(result, fault)).
//
// A check that returns false, or an operation that makes no allocation at all, is a test failure that names the
// allocation point and the mode. gtest assertions inside the operation or the check name it too. In the asan
// build, LeakSanitizer looks for leaks after every run and the first leaking run is reported as a failure with
// its allocation point (LeakSanitizer prints where the lost blocks were allocated); the check at process exit
// stays on as well.
//
// The switch counts the allocations of every thread: sweep operations that run on the calling thread only, and
// keep them deterministic (the same allocations in the same order on every run).
#ifndef TESTS_UNIT_SUPPORT_ALLOC_SWEEP_H
#define TESTS_UNIT_SUPPORT_ALLOC_SWEEP_H

#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "cli_common/cli_malloc.h"

namespace cli_test {

// Which allocation a run makes fail.
struct alloc_fault {
  // The failing allocation point, from 1; 0 for the counting run, in which nothing fails.
  unsigned n;
  // True when every point from the n-th on fails.
  bool sticky;
  // Allocation points of the operation when nothing fails.
  unsigned points;

  // True for the counting run.
  bool none() const { return n == 0; }
  // For messages: "no allocation failing", "allocation 3 of 5 failing" or "allocations 3.. of 5 failing".
  std::string describe() const;
};

// What a sweep did.
struct alloc_sweep_stats {
  // Allocation points counted with nothing failing.
  unsigned points = 0;
  // Runs made, the counting run included (1 + 2 * points when the sweep went through).
  unsigned runs = 0;
  // Runs whose check returned false, or that leaked.
  unsigned failures = 0;
};

// True in builds where a sweep checks for leaks after every run (those with LeakSanitizer).
bool alloc_sweep_checks_leaks();

// Records what a sweep did as a property of the running test, "alloc_sweep <what>" = "<points> points, <runs>
// runs", so that the XML report of a test run (--gtest_output=xml:...) lists every operation swept with its
// figures. Call it from the test body, once per operation, with a name that says which one.
void alloc_sweep_record(const std::string& what, const alloc_sweep_stats& stats);

namespace alloc_sweep_detail {

// Disarms the switch when a run ends, however it ends.
struct armed {
  armed(unsigned n, bool sticky) { cli_alloc_fault_arm(n, sticky); }
  ~armed() { cli_alloc_fault_disarm(); }
  armed(const armed&) = delete;
  armed& operator=(const armed&) = delete;
};

// True when LeakSanitizer finds blocks that nothing points to any more (it prints them); false in builds without
// it, and after the first leak found by a sweep (later checks would report the same blocks again).
bool leaked_since_last_check();
// Records a failed run in `stats` as a test failure.
void report(alloc_sweep_stats& stats, const alloc_fault& fault, const char* what);

// One run from a fresh state; true when the check accepts it.
template <typename State, typename Setup, typename Op, typename Check>
bool run_once(Setup& setup, Op& op, Check& check, const alloc_fault& fault, unsigned* seen) {
  SCOPED_TRACE(fault.describe());
  State state;
  setup(state);
  using result_t = std::invoke_result_t<Op&, State&>;
  if constexpr (std::is_void_v<result_t>) {
    {
      armed a(fault.n, fault.sticky);
      op(state);
      *seen = cli_alloc_fault_seen();
    }
    return check(state, fault);
  } else {
    result_t result = [&] {
      armed a(fault.n, fault.sticky);
      result_t r = op(state);
      *seen = cli_alloc_fault_seen();
      return r;
    }();
    return check(state, result, fault);
  }
}

}  // namespace alloc_sweep_detail

// Sweeps `op` over every allocation point, as described at the top of this file. `setup(State&)` runs with the
// switch off, `op(State&)` with it armed, `check(State&, result, fault)` (or `check(State&, fault)` for a void
// operation) with it off again and returns true when the outcome is acceptable. Failures are reported as gtest
// failures; the result tells how many points and runs there were.
template <typename State, typename Setup, typename Op, typename Check>
alloc_sweep_stats alloc_sweep(Setup setup, Op op, Check check) {
  namespace d = alloc_sweep_detail;
  alloc_sweep_stats stats;
  unsigned seen = 0;
  alloc_fault fault{0, false, 0};
  bool ok = d::run_once<State>(setup, op, check, fault, &seen);
  stats.runs = 1;
  stats.points = seen;
  fault.points = seen;
  if (!ok) d::report(stats, fault, "the check rejects the run");
  if (d::leaked_since_last_check()) d::report(stats, fault, "the run leaks");
  if (stats.points == 0) {
    ADD_FAILURE() << "the operation makes no allocation: there is nothing to sweep";
    return stats;
  }
  for (unsigned n = 1; n <= stats.points; ++n) {
    for (bool sticky : {false, true}) {
      fault.n = n;
      fault.sticky = sticky;
      ok = d::run_once<State>(setup, op, check, fault, &seen);
      ++stats.runs;
      if (seen < n) {
        d::report(stats, fault, "the failing allocation was never reached (the operation does not repeat itself)");
      } else if (!ok) {
        d::report(stats, fault, "the check rejects the run");
      }
      if (d::leaked_since_last_check()) d::report(stats, fault, "the run leaks");
    }
  }
  return stats;
}

// The form without state: `op()` runs with the switch armed and `check(result, fault)` (or `check(fault)` for a
// void operation) judges it.
template <typename Op, typename Check>
alloc_sweep_stats alloc_sweep(Op op, Check check) {
  struct no_state {};
  using result_t = std::invoke_result_t<Op&>;
  if constexpr (std::is_void_v<result_t>) {
    return alloc_sweep<no_state>([](no_state&) {}, [&](no_state&) { op(); },
                                 [&](no_state&, const alloc_fault& f) { return check(f); });
  } else {
    return alloc_sweep<no_state>([](no_state&) {}, [&](no_state&) { return op(); },
                                 [&](no_state&, const result_t& r, const alloc_fault& f) { return check(r, f); });
  }
}

}  // namespace cli_test

#endif
