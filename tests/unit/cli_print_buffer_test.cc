// print_buffer_c: inline output, the move to the heap, growth, and an append that keeps what fits.
#include "cli_common/cli_print_buffer.h"

#include "cli_common/cli_malloc.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "tests/unit/support/alloc_sweep.h"
#include "tests/unit/support/capture.h"

namespace {

const char kOutOfMemory[] = "<<%CLI-4-WARN_OUT_OF_MEMORY>> Out of memory cli_common/cli_print_buffer:";

TEST(PrintBuffer, NewAndResetBufferReadAsEmpty) {
  print_buffer_c b;
  EXPECT_TRUE(b.is_inline());
  EXPECT_EQ(b.capacity(), 4096u);
  EXPECT_EQ(b.length(), 0u);
  EXPECT_STREQ((char*)b, "");
  std::string text(5000, 'o');
  b += text.c_str();
  EXPECT_FALSE(b.is_inline());
  b.reset();
  EXPECT_TRUE(b.is_inline());
  EXPECT_EQ(b.capacity(), 4096u);
  EXPECT_EQ(b.length(), 0u);
  EXPECT_STREQ(b.c_str(), "");
}

TEST(PrintBuffer, AppendsStayInlineWhileTheRequestIsBelowTheCapacity) {
  print_buffer_c b;
  std::string line(95, 'l');
  line += "\n";  // 96 characters
  for (int i = 0; i < 42; ++i) b += line.c_str();  // 4032 characters
  b += nullptr;
  b += "";
  EXPECT_TRUE(b.is_inline());
  EXPECT_EQ(b.length(), 4032u);
  std::string tail(62, 't');  // 4094 characters need 4095 bytes: still inline
  b += tail.c_str();
  EXPECT_TRUE(b.is_inline());
  EXPECT_EQ(b.length(), 4094u);
  b += "x";  // needs 4096 bytes, the whole area: a heap block of twice that
  EXPECT_FALSE(b.is_inline());
  EXPECT_EQ(b.capacity(), 2u * 4096);
  EXPECT_EQ(b.length(), 4095u);
  EXPECT_EQ(strlen(b), 4095u);
  EXPECT_EQ(b.c_str()[4094], 'x');
  EXPECT_EQ(b.c_str()[0], 'l');
}

TEST(PrintBuffer, HeapBufferGrowsToTwiceTheRequest) {
  print_buffer_c b;
  std::string chunk(5000, 'c');
  b += chunk.c_str();
  EXPECT_EQ(b.capacity(), 2u * 5001);
  b += chunk.c_str();  // needs 10001 bytes: capacity 10002 suffices
  EXPECT_EQ(b.capacity(), 10002u);
  b += "d";  // needs 10002: reallocated to 20004
  EXPECT_EQ(b.capacity(), 20004u);
  EXPECT_EQ(b.length(), 10001u);
  EXPECT_EQ(std::string(b), chunk + chunk + "d");
}

TEST(PrintBuffer, AppendOfItsOwnTextWhileMoving) {
  print_buffer_c b;
  std::string text(3000, 'a');
  text += "end";
  b += text.c_str();
  b += b.c_str();  // from the inline area to the heap
  b += b.c_str();  // fits the heap block
  b += b.c_str() + 12000;  // the heap block is reallocated while it is read
  std::string four = text + text + text + text;
  EXPECT_EQ(std::string(b), four + four.substr(12000));
}

TEST(PrintBuffer, FirstMoveToHeapFailsWithoutFallback) {
  print_buffer_c b;
  b += "start ";
  cli_alloc_fault_arm(1, false);  // only one allocation fails: there is no smaller retry from the inline area
  EXPECT_EQ(b.resize(5000), 0);
  EXPECT_EQ(cli_alloc_fault_seen(), 1u);
  cli_alloc_fault_disarm();
  EXPECT_TRUE(b.is_inline());
  EXPECT_STREQ(b.c_str(), "start ");

  std::string more(5000, 'm');
  cli_alloc_fault_arm(1, true);
  b += more.c_str();  // keeps what fits inline, up to the last byte
  EXPECT_TRUE(b.is_inline());
  EXPECT_EQ(b.length(), 4095u);
  EXPECT_EQ(std::string(b), "start " + more.substr(0, 4089));
  b += "dropped";  // a full buffer that cannot grow takes nothing more
  cli_alloc_fault_disarm();
  EXPECT_EQ(b.length(), 4095u);
}

TEST(PrintBuffer, HeapBufferFallsBackToTheExactSize) {
  print_buffer_c b;
  std::string chunk(5000, 'c');
  b += chunk.c_str();  // capacity 10002
  cli_alloc_fault_arm(1, false);  // twice the request fails, the exact size is taken
  EXPECT_EQ(b.resize(20000), 1);
  cli_alloc_fault_disarm();
  EXPECT_EQ(b.capacity(), 20000u);
  EXPECT_EQ(std::string(b), chunk);
}

TEST(PrintBuffer, HeapBufferThatCannotGrowIsFilledToItsLastByte) {
  print_buffer_c b;
  std::string chunk(5000, 'c');
  b += chunk.c_str();  // capacity 10002, 5000 used
  const char* block = b.c_str();
  cli_alloc_fault_arm(1, true);
  EXPECT_EQ(b.resize(20000), 0);
  EXPECT_EQ(cli_alloc_fault_seen(), 2u);  // 2n, then n
  std::string more(8000, 'm');
  b += more.c_str();
  cli_alloc_fault_disarm();
  EXPECT_EQ(b.c_str(), block);
  EXPECT_EQ(b.capacity(), 10002u);
  EXPECT_EQ(b.length(), 10001u);
  EXPECT_EQ(std::string(b), chunk + more.substr(0, 5001));
}

// Growth with each of its allocations failing, alone and from there on. A resize that fails returns 0 with the
// text where it was; an append that cannot grow keeps what fits, filling the buffer to its last byte. Leaving the
// inline area fails quietly; a heap block that cannot grow is reported.
struct buffer_state {
  print_buffer_c b;
  std::string before;
  std::string added;  // what the append was given
  const char* text = nullptr;
  unsigned capacity = 0;
};

TEST(PrintBuffer, FailedGrowthKeepsTheTextAndWhatFits) {
  typedef std::vector<std::string> pieces;
  const std::string more(9000, 'm');
  const pieces inline_text = {std::string(3000, 'i')}, heap_text = {std::string(5000, 'h')},
               // 5000 characters take a block of 10002 bytes; 4000 more fill it without growth.
               full_heap_text = {std::string(5000, 'h'), std::string(4000, 'j')};
  struct {
    const char* name;
    const pieces& before;
    const char* (*s)(print_buffer_c&, const std::string& more);  // what is appended; null for a resize
    unsigned resize;
  } cases[] = {
      {"resize from inline", inline_text, nullptr, 5000},
      {"resize from heap", heap_text, nullptr, 30000},
      {"operator+= from inline", inline_text, [](print_buffer_c&, const std::string& m) { return m.c_str(); }, 0},
      {"operator+= from heap", heap_text, [](print_buffer_c&, const std::string& m) { return m.c_str(); }, 0},
      {"operator+= of its own text", full_heap_text,
       [](print_buffer_c& b, const std::string&) { return b.c_str(); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli_test::alloc_sweep_stats stats = cli_test::alloc_sweep<buffer_state>(
        [&](buffer_state& st) {
          for (const std::string& p : c.before) st.b += p.c_str();
          st.before = st.b.c_str();
          st.text = st.b.c_str();
          st.capacity = st.b.capacity();
          cli_test::clear_log();
        },
        [&](buffer_state& st) {
          if (c.s == nullptr) return st.b.resize(c.resize);
          const char* s = c.s(st.b, more);
          st.added = s;
          st.b += s;
          return (int)(std::string(st.b.c_str()) == st.before + st.added);
        },
        [&](buffer_state& st, int result, const cli_test::alloc_fault& f) {
          const bool logged = cli_test::logged_starting(kOutOfMemory);
          const bool from_inline = st.capacity == print_buffer_c::kInlineSize;
          EXPECT_EQ(st.b.length(), strlen(st.b.c_str()));
          if (result == 1) {
            EXPECT_FALSE(logged);
            return st.b.capacity() > st.capacity && !st.b.is_inline();
          }
          EXPECT_FALSE(f.none());
          EXPECT_EQ(st.b.c_str(), st.text) << "the text stays where it was";
          EXPECT_EQ(st.b.capacity(), st.capacity);
          EXPECT_EQ(logged, !from_inline) << "only a heap block that cannot grow is reported";
          if (c.s == nullptr) {
            EXPECT_EQ(std::string(st.b.c_str()), st.before);
          } else {
            EXPECT_EQ(st.b.length(), st.capacity - 1) << "filled to its last byte";
            EXPECT_EQ(std::string(st.b.c_str()), st.before + st.added.substr(0, st.capacity - 1 - st.before.size()));
          }
          return true;
        });
    cli_test::alloc_sweep_record(std::string("print_buffer_c::") + c.name, stats);
  }
}

}  // namespace
