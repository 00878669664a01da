// print_buffer_c: inline output, the move to the heap, growth, and an append that keeps what fits.
#include "cli_common/cli_print_buffer.h"

#include "cli_common/cli_malloc.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace {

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

}  // namespace
