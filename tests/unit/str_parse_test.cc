// The platform's incremental matchers for IPv4 addresses and host names.
#include "platform/str/str_parse.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks both matchers on complete, unfinished and impossible texts, each paired with the status
// expected for it. The tables go through ip_status or host_status, which hand the matcher a heap
// copy without a NUL, so that the end pointer alone bounds the read. The last test calls the
// matchers directly, to cover a null end, a range shorter than its text and the arguments they
// refuse.
struct match_case {
  const char* text;
  int status;
};

// An exact-size heap copy of a text without its NUL, so that a read past the end is caught by the sanitizer
// build. (An empty text still gets a valid pointer.)
struct unterminated {
  // Reserving after the copy changes nothing for a text of one or more bytes. For an empty one it
  // makes room, so that data() is not null and the matcher sees an empty range, not the null start
  // it refuses.
  explicit unterminated(const std::string& text) : buf(text.begin(), text.end()) { buf.reserve(1); }
  const char* begin() const { return buf.data(); }
  const char* end() const { return buf.data() + buf.size(); }
  std::vector<char> buf;
};

int ip_status(const std::string& text, uint32_t* address = nullptr) {
  unterminated t(text);
  return str_parse_ip(t.begin(), t.end(), address, 0);
}

int host_status(const std::string& text) {
  unterminated t(text);
  return str_parse_hostname(t.begin(), t.end(), 0);
}

TEST(StrParseIp, MatchesWhatMayStillBecomeAnAddress) {
  // A text is partial while more characters could finish it: "10.0.0." only lacks its fourth
  // number. Once no continuation can help, the answer is no match, as for 256, the leading zero in
  // "01" or a fifth number.
  const match_case cases[] = {
      {"", STR_PARSE_PARTIAL},           {"1", STR_PARSE_PARTIAL},
      {"10.", STR_PARSE_PARTIAL},        {"10.0.0", STR_PARSE_PARTIAL},
      {"10.0.0.", STR_PARSE_PARTIAL},    {"0", STR_PARSE_PARTIAL},
      {"10.0.0.1", STR_PARSE_COMPLETE},  {"255.255.255.255", STR_PARSE_COMPLETE},
      {"0.0.0.0", STR_PARSE_COMPLETE},   {"256", STR_PARSE_NO_MATCH},
      {"1.2.3.256", STR_PARSE_NO_MATCH}, {"1.2.3.4.", STR_PARSE_NO_MATCH},
      {"1.2.3.4.5", STR_PARSE_NO_MATCH}, {"1..2", STR_PARSE_NO_MATCH},
      {".1", STR_PARSE_NO_MATCH},        {"01.2.3.4", STR_PARSE_NO_MATCH},
      {"1.2.3.00", STR_PARSE_NO_MATCH},  {"1.2.3.4 ", STR_PARSE_NO_MATCH},
      {" 1", STR_PARSE_NO_MATCH},        {"admin", STR_PARSE_NO_MATCH},
      {"1.2.3.1000", STR_PARSE_NO_MATCH}, {"-1", STR_PARSE_NO_MATCH},
  };
  for (const match_case& c : cases) EXPECT_EQ(ip_status(c.text), c.status) << '"' << c.text << '"';
}

TEST(StrParseIp, StoresTheAddressInNetworkOrderOnlyWhenComplete) {
  uint32_t address = 0xdeadbeef;
  EXPECT_EQ(ip_status("192.168.1.20", &address), STR_PARSE_COMPLETE);
  // inet_addr also yields network order, so the two words compare without a byte swap on any host.
  EXPECT_EQ(address, inet_addr("192.168.1.20"));
  // The marker is put back so that the partial parse below shows whether it wrote to the output.
  address = 0xdeadbeef;
  EXPECT_EQ(ip_status("192.168.1", &address), STR_PARSE_PARTIAL);
  EXPECT_EQ(address, 0xdeadbeefu);
  EXPECT_EQ(ip_status("1.2.3.4", nullptr), STR_PARSE_COMPLETE);
}

TEST(StrParseHostname, MatchesWhatMayStillBecomeAHostName) {
  const std::string label63(63, 'a');
  const std::string label64(64, 'a');
  // 253 characters: four labels of 63 and one of 1, with their dots.
  const std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
  // Three labels of 63, one of 61 and three dots: 189 + 61 + 3 = 253, the longest name accepted. A
  // closing dot may still follow as the 254th character, but a letter may not.
  ASSERT_EQ(name253.size(), 253u);
  const std::vector<std::pair<std::string, int>> cases = {
      {"", STR_PARSE_PARTIAL},
      {"admin", STR_PARSE_COMPLETE},
      {"router-1.example.com", STR_PARSE_COMPLETE},
      {"example.com.", STR_PARSE_COMPLETE},
      {"Ex4mple", STR_PARSE_COMPLETE},
      {"a-", STR_PARSE_PARTIAL},
      {"a.", STR_PARSE_COMPLETE},
      {"10", STR_PARSE_PARTIAL},  // digits only: letters may follow
      {"10.0.0.1", STR_PARSE_PARTIAL},
      {"10.", STR_PARSE_PARTIAL},
      {"-a", STR_PARSE_NO_MATCH},
      {"a-.b", STR_PARSE_NO_MATCH},
      {".a", STR_PARSE_NO_MATCH},
      {"a..b", STR_PARSE_NO_MATCH},
      {"john_doe", STR_PARSE_NO_MATCH},
      {"a b", STR_PARSE_NO_MATCH},
      {"a@b", STR_PARSE_NO_MATCH},
      {label63, STR_PARSE_COMPLETE},
      {label64, STR_PARSE_NO_MATCH},
      {name253, STR_PARSE_COMPLETE},
      {name253 + ".", STR_PARSE_COMPLETE},
      {name253 + "b", STR_PARSE_NO_MATCH},
      {std::string(name253.begin(), name253.end() - 1) + "-", STR_PARSE_NO_MATCH},  // no room left after "-"
  };
  for (const auto& c : cases) EXPECT_EQ(host_status(c.first), c.second) << '"' << c.first << '"';
}

TEST(StrParse, NullEndReadsToTheNulAndBadArgumentsAreRefused) {
  const char* text = "10.1.2.3";
  EXPECT_EQ(str_parse_ip(text, nullptr, nullptr, 0), STR_PARSE_COMPLETE);
  EXPECT_EQ(str_parse_hostname("host", nullptr, 0), STR_PARSE_COMPLETE);
  // Only the range counts: the rest of the text is not read.
  EXPECT_EQ(str_parse_ip(text, text + 4, nullptr, 0), STR_PARSE_PARTIAL);
  // The range holds just "10", and digits alone stay partial for a host name.
  EXPECT_EQ(str_parse_hostname(text, text + 2, 0), STR_PARSE_PARTIAL);

  EXPECT_EQ(str_parse_ip(nullptr, nullptr, nullptr, 0), STR_PARSE_INVALID);
  EXPECT_EQ(str_parse_hostname(nullptr, nullptr, 0), STR_PARSE_INVALID);
  EXPECT_EQ(str_parse_ip(text + 2, text, nullptr, 0), STR_PARSE_INVALID);
  EXPECT_EQ(str_parse_hostname(text + 2, text, 0), STR_PARSE_INVALID);
  // The text itself would match; the nonzero last argument alone causes the refusal.
  EXPECT_EQ(str_parse_ip(text, nullptr, nullptr, 1), STR_PARSE_INVALID);
  EXPECT_EQ(str_parse_hostname("host", nullptr, 4), STR_PARSE_INVALID);
}

}  // namespace
