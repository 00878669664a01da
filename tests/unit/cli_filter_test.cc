// test-label: threads
// The output filter: its table of virtual operations, the terminal name in the request (with standard output on
// a terminal and off it), the reply, the filter command list with its default pager, and the entry list of
// derived filters under each ownership mode. (Receiving starts the transport's thread, hence the label.)
#include "cli_common/cli_filter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "tests/unit/support/process.h"

namespace {

// Standard output is `fd` while this lives.
class stdout_as {
 public:
  explicit stdout_as(int fd) {
    fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
  }
  ~stdout_as() {
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

// A pseudo-terminal whose slave side stands in for the user's terminal.
class pseudo_terminal {
 public:
  pseudo_terminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    name_ = ptsname(master_);
    slave_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY);
  }
  ~pseudo_terminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }
  int slave() const { return slave_; }
  const std::string& name() const { return name_; }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string name_;
};

// The vtable slot that a pointer to a virtual member names (the Itanium C++ ABI keeps 1 + the slot's byte
// offset in its first word).
template <typename M>
long slot_of(M member) {
  static_assert(sizeof member == 2 * sizeof(void*), "a pointer to member is two words");
  uintptr_t words[2];
  memcpy(words, &member, sizeof words);
  return (long)((words[0] - 1) / sizeof(void*));
}

TEST(Filter, VirtualOperationsKeepTheirSlots) {
  EXPECT_EQ(slot_of(&filter_c::setup), 2);
  EXPECT_EQ(slot_of(&filter_c::receive), 3);
  EXPECT_EQ(slot_of(&filter_c::m_exec_cmd_list), 4);
  EXPECT_EQ(slot_of(&filter_c::m_wait_cmd_list), 5);
  EXPECT_EQ(slot_of(&filter_c::m_cmd_list_last_pid), 6);
  filter_c filter;
  EXPECT_EQ(filter.m_exec_cmd_list(), 0);
  EXPECT_EQ(filter.m_wait_cmd_list(), 0);
  EXPECT_EQ(filter.m_cmd_list_last_pid(), 0);
}

TEST(Filter, WithoutATerminalSetupNamesNoFilter) {
  int null_fd = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(null_fd, 0);
  stdout_as off_terminal(null_fd);
  filter_c filter;
  EXPECT_STREQ(filter.terminal_name(), "");
  msg_c msg;
  EXPECT_EQ(filter.setup(msg), 0);
  EXPECT_EQ(msg.has_tlv(TLV_TYPE_ANY, CLI_FILTER_NAME_FIELD), 0);
  ::close(null_fd);
}

TEST(Filter, SetupNamesTheTerminalOfStandardOutput) {
  pseudo_terminal pty;
  ASSERT_GE(pty.slave(), 0) << "no pseudo-terminal";
  int null_fd = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(null_fd, 0);
  struct setup_case {
    const char* what;
    bool terminal_at_construction;
  };
  for (const setup_case& c : {setup_case{"known at construction", true}, setup_case{"read by setup", false}}) {
    SCOPED_TRACE(c.what);
    msg_c msg;
    int result;
    std::string name;
    {
      stdout_as first(c.terminal_at_construction ? pty.slave() : null_fd);
      filter_c filter;
      stdout_as then(pty.slave());
      result = filter.setup(msg);
      name = filter.terminal_name();
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(name, pty.name());
    const char* field = nullptr;
    ASSERT_EQ(msg.get(CLI_FILTER_NAME_FIELD, &field), 1);
    EXPECT_EQ(std::string(field), pty.name());
    EXPECT_EQ(msg.outgoing().count(), 1u);
  }
  ::close(null_fd);
}

TEST(Filter, ReceiveTakesTheReplyFromTheQueue) {
  setenv("CLI_QUIX_NAMESPACE", cli_test::unique_name("filter").c_str(), 1);
  {
    msg_que_c queue, sender;
    ASSERT_EQ(queue.open(1, 0, nullptr), 1);
    ASSERT_EQ(sender.open(1, 0, nullptr), 1);
    sender.set_destination_sap(queue.source_sap());
    msg_c reply;
    reply.set(CLI_RETURN_FIELD, 12);
    reply.set_timeout(5);
    ASSERT_EQ(sender.send(&reply, 0), 0);
    filter_c filter;
    msg_c msg;
    msg.set_timeout(5);
    ASSERT_EQ(filter.receive(queue, msg, "_cli_some_command"), 0);
    int code = 0;
    EXPECT_EQ(msg.get(CLI_RETURN_FIELD, &code), 1);
    EXPECT_EQ(code, 12);
  }
  unsetenv("CLI_QUIX_NAMESPACE");
}

TEST(Filter, EmptyCommandListGetsTheDefaultPagerOnce) {
  filter_c filter;
  string_array_c* list = filter.get_filter_cmd_list();
  ASSERT_EQ(list->count(), 1u);
  EXPECT_STREQ((*list)[0], "less -d -E -Z%d -Y%d -Ps--More--");
  EXPECT_EQ(filter.get_filter_cmd_list()->count(), 1u);

  string_array_c commands;
  commands.add("grep foo");
  commands.add("wc -l");
  filter.set_filter_cmd_list(commands);
  list = filter.get_filter_cmd_list();
  ASSERT_EQ(list->count(), 2u);
  EXPECT_STREQ((*list)[0], "grep foo");
  EXPECT_STREQ((*list)[1], "wc -l");
  filter.set_filter_cmd_list(*list);  // its own list: unchanged
  EXPECT_EQ(filter.get_filter_cmd_list()->count(), 2u);

  string_array_c none;
  filter.set_filter_cmd_list(none);
  list = filter.get_filter_cmd_list();
  ASSERT_EQ(list->count(), 1u);
  EXPECT_STREQ((*list)[0], filter_c::kDefaultPager);

  // A list that cannot be copied leaves the filter's list empty, not half filled.
  cli_alloc_fault_arm(2, true);
  filter.set_filter_cmd_list(commands);
  cli_alloc_fault_disarm();
  EXPECT_EQ(filter.get_filter_cmd_list()->count(), 1u);
  EXPECT_STREQ((*filter.get_filter_cmd_list())[0], filter_c::kDefaultPager);
}

// An entry that counts its destructions.
struct counted_entry : filter_entry_c {
  explicit counted_entry(int* destroyed) : destroyed_(destroyed) {}
  ~counted_entry() override { ++*destroyed_; }
  int* destroyed_;
};

// A derived filter that keeps two entries and releases them the way `mode` says.
class keeping_filter : public filter_c {
 public:
  keeping_filter(unsigned mode, int* destroyed, counted_entry** kept) {
    for (int i = 0; i < 2; ++i) {
      kept[i] = new (CLI_MALLOC_HEAP, CLI_MTRACK_ANY) counted_entry(destroyed);
      entries().add(kept[i]);
    }
    set_entry_ownership(mode);
  }
};

TEST(Filter, EntriesAreReleasedAsTheOwnershipThenSays) {
  for (unsigned mode : {0u, 1u, 2u}) {
    SCOPED_TRACE(mode);
    int destroyed = 0;
    counted_entry* kept[2] = {nullptr, nullptr};
    {
      keeping_filter filter(mode, &destroyed, kept);
    }
    EXPECT_EQ(destroyed, mode == 1 ? 2 : 0);
    if (mode == 0) {
      for (counted_entry* e : kept) delete e;  // they were never the filter's
      EXPECT_EQ(destroyed, 2);
    }
  }
}

}  // namespace
