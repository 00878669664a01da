# The build variants, shared by scripts/test.sh and scripts/fuzz.sh (sourced, not run).
# cli_variant_args VARIANT prints the CMake arguments of the variant's build folder build/VARIANT, one a line.
cli_variants=(host asan tsan ppc fuzz)

cli_variant_args() {
  case "$1" in
    host) printf '%s\n' -DCMAKE_BUILD_TYPE=RelWithDebInfo ;;
    asan) printf '%s\n' -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLI_SANITIZE=address ;;
    tsan) printf '%s\n' -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCLI_SANITIZE=thread -DCLI_TEST_LABELS=threads ;;
    ppc)  printf '%s\n' -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            "-DCMAKE_TOOLCHAIN_FILE=$cli_root/cmake/toolchain-powerpc-linux-gnu.cmake" ;;
    fuzz) printf '%s\n' -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
            -DCLI_BUILD_FUZZ=ON -DCLI_BUILD_TESTS=OFF "-DCLI_FUZZ_SECONDS=${CLI_FUZZ_SECONDS:-20}" ;;
    *) return 1 ;;
  esac
}
