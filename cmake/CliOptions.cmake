# Build settings of the project. Each one is a cache variable, so that `cmake -D...` changes it.

option(CLI_BUILD_TESTS "Build the unit and end-to-end tests" ON)
option(CLI_BUILD_BENCH "Build the benchmarks (needs Google Benchmark)" OFF)
option(CLI_BUILD_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
set(CLI_SANITIZE "" CACHE STRING "Sanitizer build: empty, 'address' (ASan with UBSan) or 'thread' (TSan)")

# The fixed address at which every process maps the CLI shared segment, so that pointers inside it are valid
# in all of them. The defaults lie clear of what the loader, the sanitizers' shadow memory and qemu-user keep.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_cli_sm_default "0x50000000")
else()
  set(_cli_sm_default "0x7e0000000000")
endif()
set(CLI_SM_BASE_ADDRESS "${_cli_sm_default}" CACHE STRING "Mapping address of the CLI shared segment")

# Command prefix through which tests start their helper programs: empty on the host, the emulator with its
# sysroot for the cross build.
set(CLI_HELPER_PREFIX "" CACHE STRING "Command prefix (;-list) used by tests to start helper programs")

# Warnings are errors in our own code only; third-party sources (GoogleTest) keep their own flags.
set(CLI_WARNINGS -Wall -Wextra -Werror)

if(CLI_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(CLI_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT CLI_SANITIZE STREQUAL "")
  message(FATAL_ERROR "CLI_SANITIZE must be empty, 'address' or 'thread'")
endif()

# Applies the project's warnings and include root to one of our own targets.
function(cli_target_defaults target)
  target_compile_options(${target} PRIVATE ${CLI_WARNINGS})
endfunction()
