// TLV values built field by field for tests, numbers in host order:
//
//   cli_test::val().w(24).by({1, 2}).s("text")   a 32-bit word, two bytes, a text with its NUL
#ifndef TESTS_UNIT_SUPPORT_TLV_VALUE_H
#define TESTS_UNIT_SUPPORT_TLV_VALUE_H

#include <stdint.h>
#include <string.h>

#include <initializer_list>
#include <vector>

namespace cli_test {

struct val {
  std::vector<unsigned char> b;
  val& w(uint32_t x) { return raw(&x, 4); }
  val& q(uint64_t x) { return raw(&x, 8); }
  val& f(float x) { return raw(&x, 4); }
  val& by(std::initializer_list<int> list) {
    for (int x : list) b.push_back((unsigned char)x);
    return *this;
  }
  // The text, with its NUL unless `nul` is false.
  val& s(const char* str, bool nul = true) { return raw(str, strlen(str) + (nul ? 1 : 0)); }
  // The text in a field of `size` bytes, padded with NULs (cut when longer).
  val& field(const char* str, size_t size) {
    size_t n = strnlen(str, size);
    raw(str, n);
    return zero(size - n);
  }
  val& zero(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  val& raw(const void* p, size_t n) {
    const unsigned char* c = static_cast<const unsigned char*>(p);
    b.insert(b.end(), c, c + n);
    return *this;
  }
  const void* data() const { return b.data(); }
  unsigned size() const { return (unsigned)b.size(); }
};

}  // namespace cli_test

#endif
