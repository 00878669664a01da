// links: clic_pager
// The shell's pager on a pseudo-terminal: screens of output with "--More--" between them, space for the next
// screen, Enter for one more line, q to stop the command's output.
#include "tools/clic/clic_pager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace {

class PagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    // Raw on both directions, so that what the pager writes arrives as it is and keys need no newline.
    struct termios t;
    ASSERT_EQ(tcgetattr(slave_, &t), 0);
    cfmakeraw(&t);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &t), 0);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }

  // Keys the user presses, waiting in the terminal before the pager asks.
  void press(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), (ssize_t)keys.size()); }

  // What reached the screen so far.
  std::string screen() {
    std::string out;
    char buf[4096];
    for (;;) {
      struct pollfd p = {master_, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) break;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  int master_ = -1, slave_ = -1;
};

std::string lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += std::to_string(i) + "\n";
  return s;
}

const std::string kMore = "--More--\r        \r";

TEST_F(PagerTest, SpaceShowsTheNextScreenAndQStops) {
  pager_c pager(slave_, slave_, 5);
  pager.start();
  press(" q");
  EXPECT_FALSE(pager.write(lines(1, 12)));
  EXPECT_TRUE(pager.stopped());
  EXPECT_EQ(screen(), lines(1, 4) + kMore + lines(5, 8) + kMore);
  // Later output of the same command is dropped; the next command starts afresh.
  EXPECT_FALSE(pager.write("13\n"));
  pager.start();
  EXPECT_TRUE(pager.write("a\n"));
  EXPECT_EQ(screen(), "a\n");
}

TEST_F(PagerTest, EnterShowsOneMoreLine) {
  pager_c pager(slave_, slave_, 5);
  pager.start();
  press("\r\r");
  EXPECT_TRUE(pager.write(lines(1, 6)));
  EXPECT_EQ(screen(), lines(1, 4) + kMore + "5\n" + kMore + "6\n");
}

TEST_F(PagerTest, LinesSplitBetweenPiecesCountOnceAndAScreenFullAsksNothing) {
  pager_c pager(slave_, slave_, 3);
  pager.start();
  EXPECT_TRUE(pager.write("on"));
  EXPECT_TRUE(pager.write("e\ntw"));
  EXPECT_TRUE(pager.write("o\n"));
  EXPECT_EQ(screen(), "one\ntwo\n");
  press("q");
  EXPECT_FALSE(pager.write("three\n"));
  EXPECT_EQ(screen(), kMore);
}

TEST_F(PagerTest, NoRowsMeansNoPaging) {
  pager_c pager(slave_, slave_, 0);
  pager.start();
  EXPECT_TRUE(pager.write(lines(1, 100)));
  EXPECT_EQ(screen(), lines(1, 100));
}

TEST_F(PagerTest, EndOfInputAtMoreStops) {
  int in = open("/dev/null", O_RDONLY);
  ASSERT_GE(in, 0);
  pager_c pager(in, slave_, 2);
  pager.start();
  EXPECT_FALSE(pager.write(lines(1, 3)));
  EXPECT_EQ(screen(), "1\n" + kMore);
  close(in);
}

}  // namespace
