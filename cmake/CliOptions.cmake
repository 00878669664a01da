# Build settings of the project. Each one is a cache variable, so that `cmake -D...` changes it.

option(CLI_BUILD_TESTS "Build the unit and end-to-end tests" ON)
option(CLI_BUILD_BENCH "Build the benchmarks (needs Google Benchmark)" OFF)
option(CLI_BUILD_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
set(CLI_SANITIZE "" CACHE STRING "Sanitizer build: empty, 'address' (ASan with UBSan) or 'thread' (TSan)")
set_property(CACHE CLI_SANITIZE PROPERTY STRINGS "" address thread)
set(CLI_TEST_LABELS "" CACHE STRING
  "Build and register only the test files that carry one of these labels (;-list; empty: every test file)")
set(CLI_FUZZ_SECONDS 20 CACHE STRING "Time each fuzz target explores beyond its corpus in the fuzz tests")

# The fixed address at which every process maps the CLI shared segment, so that pointers inside it are valid
# in all of them. The defaults lie clear of what the loader, the sanitizers' shadow memory and qemu-user keep:
# - x86-64: 0x7e8000000000 is the start of the range ThreadSanitizer keeps for modules (application memory from
#   0x7e8000000000 up; 0x7c00..-0x7e80.. is not application memory under it, and 0x6000.. is AddressSanitizer's
#   allocator), inside AddressSanitizer's high memory, and some 500 GB below the lowest point where the kernel
#   starts placing mappings (with the usual 28 bits of mmap randomisation).
# - 32-bit: 0x50000000 is above the program and its heap start (0x10000000 on the device, 0x40000000 under
#   qemu-user, whose own mappings and the stack lie below 0x40000000) and below the kernel's mapping area.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_cli_sm_default "0x50000000")
else()
  set(_cli_sm_default "0x7e8000000000")
endif()
set(CLI_SM_BASE_ADDRESS "${_cli_sm_default}" CACHE STRING "Mapping address of the CLI shared segment")

# Command prefix through which tests start their helper programs: empty on the host, the emulator with its
# sysroot for the cross build (set by the toolchain file).
set(CLI_HELPER_PREFIX "" CACHE STRING "Command prefix (;-list) used by tests to start helper programs")

# System libraries that the platform layer, and so every program of ours, links besides the C and C++ libraries.
# 32-bit PowerPC has no 8-byte atomic instructions: there, std::atomic of a 64-bit word calls into libatomic.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([=[
#include <atomic>
#include <cstdint>
std::atomic<std::uint64_t> word{0};
int main() { return static_cast<int>(word.fetch_add(1) + word.exchange(2)); }
]=] CLI_HAVE_INLINE_ATOMIC64)
set(CLI_SYSTEM_LIBRARIES rt)
if(NOT CLI_HAVE_INLINE_ATOMIC64)
  list(APPEND CLI_SYSTEM_LIBRARIES atomic)
endif()

# Warnings are errors in our own code only; third-party sources (GoogleTest) keep their own flags.
set(CLI_WARNINGS -Wall -Wextra -Werror)

# Fuzzing instruments everything in its build folder (the library sources too) for libFuzzer, with ASan and
# UBSan, so that a fuzz target links the library code built the way the fuzzer needs it.
if(CLI_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CLI_BUILD_FUZZ needs clang (libFuzzer): configure with CC=clang-14 CXX=clang++-14")
  endif()
  if(CLI_SANITIZE STREQUAL "")
    set(CLI_SANITIZE address CACHE STRING "" FORCE)
  elseif(NOT CLI_SANITIZE STREQUAL "address")
    message(FATAL_ERROR "CLI_BUILD_FUZZ runs with CLI_SANITIZE=address (ASan with UBSan)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Sanitizer builds instrument every target, GoogleTest included, so that nothing crosses into uninstrumented
# code. Every report is an error: UBSan does not recover, and the run-time options compiled into our programs
# (tests/sanitizer/defaults.cc) halt and abort on the first report and check for leaks at exit.
if(CLI_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(CLI_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT CLI_SANITIZE STREQUAL "")
  message(FATAL_ERROR "CLI_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Assertions: the sanitizer and fuzz builds run with every assert() of the library live, so that a broken invariant
# stops the test that broke it; the other builds keep the build type's flags (NDEBUG in RelWithDebInfo and
# Release). The setting takes NDEBUG out of the build types' flags of this build folder, for every target.
if(CLI_SANITIZE)
  set(_cli_assertions_default ON)
else()
  set(_cli_assertions_default OFF)
endif()
option(CLI_ASSERTIONS "Compile with assert() live, whatever the build type" ${_cli_assertions_default})
if(CLI_ASSERTIONS)
  foreach(_lang C CXX)
    foreach(_config RELEASE RELWITHDEBINFO MINSIZEREL)
      string(REGEX REPLACE "(^| )[-/]DNDEBUG( |$)" " "
        CMAKE_${_lang}_FLAGS_${_config} "${CMAKE_${_lang}_FLAGS_${_config}}")
    endforeach()
    if(CMAKE_${_lang}_FLAGS MATCHES "NDEBUG")
      message(FATAL_ERROR "CLI_ASSERTIONS is ON but CMAKE_${_lang}_FLAGS defines NDEBUG")
    endif()
  endforeach()
endif()
# Every build folder lists its compile commands (compile_commands.json), for editors and for the test that
# checks the flags of the checked builds.
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# Applies the project's warnings to one of our own targets; an executable of a sanitizer build also gets the
# sanitizers' default run-time options.
function(cli_target_defaults target)
  target_compile_options(${target} PRIVATE ${CLI_WARNINGS})
  target_compile_definitions(${target} PRIVATE CLI_HAVE_SQLITE=$<BOOL:${CLI_HAVE_SQLITE}>
    CLI_HAVE_LIBXML2=$<BOOL:${CLI_HAVE_LIBXML2}> CLI_HAVE_READLINE=$<BOOL:${CLI_HAVE_READLINE}>)
  get_target_property(type ${target} TYPE)
  if(CLI_SANITIZE AND type STREQUAL "EXECUTABLE")
    target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests/sanitizer/defaults.cc")
  endif()
endfunction()
