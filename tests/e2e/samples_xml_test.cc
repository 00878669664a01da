// build-requires: libxml2
// XML output of the sample components through the server and the shell ("| xml"), read back with libxml2's
// parser: every part a well-formed document, one row per object, values escaped and given back exactly.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <map>
#include <string>
#include <vector>

#include "tests/e2e/support/samples_fixture.h"

namespace {

using row_t = std::map<std::string, std::string>;  // tag -> value

// Every row of every document in `text`, in order. Each part is a document of its own, numbered from 1; a part
// that does not parse, or is out of order, fails the test.
std::vector<row_t> parse_rows(const std::string& text) {
  std::vector<row_t> rows;
  std::vector<std::string> parts;
  for (size_t at = text.find("<?xml"); at != std::string::npos;) {
    size_t next = text.find("<?xml", at + 1);
    parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  EXPECT_FALSE(parts.empty()) << text;
  for (size_t i = 0; i < parts.size(); ++i) {
    xmlDocPtr doc = xmlReadMemory(parts[i].data(), static_cast<int>(parts[i].size()), "part.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr) {
      ADD_FAILURE() << "part " << i + 1 << " is not well-formed:\n" << parts[i];
      continue;
    }
    xmlNodePtr root = xmlDocGetRootElement(doc);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "cli-output");
    xmlChar* part = xmlGetProp(root, BAD_CAST "part");
    EXPECT_EQ(std::string(part ? reinterpret_cast<char*>(part) : ""), std::to_string(i + 1));
    xmlFree(part);
    for (xmlNodePtr r = root->children; r; r = r->next) {
      if (r->type != XML_ELEMENT_NODE) continue;
      row_t row;
      for (xmlNodePtr v = r->children; v; v = v->next) {
        if (v->type != XML_ELEMENT_NODE) continue;
        xmlChar* tag = xmlGetProp(v, BAD_CAST "tag");
        xmlChar* value = xmlNodeGetContent(v);
        row[reinterpret_cast<char*>(tag)] = reinterpret_cast<char*>(value);
        xmlFree(tag);
        xmlFree(value);
      }
      rows.push_back(row);
    }
    xmlFreeDoc(doc);
  }
  return rows;
}

TEST_F(SamplesTest, InterfaceRowsAreWellFormedAndCarryTheValuesAsTyped) {
  configure("configure\ninterface Ethernet1/2\ndescription <core & \"edge\">\nshutdown\nend\n");
  for (const char* line : {"show interface brief | xml", "show interface | xml"}) {
    SCOPED_TRACE(line);
    std::string out = show(line);
    EXPECT_EQ(out.find("Ethernet1/1 is up"), std::string::npos) << "text in an XML answer";
    std::vector<row_t> rows = parse_rows(out);
    ASSERT_EQ(rows.size(), 57u);  // Ethernet1/1-48, Ethernet2/1-8, mgmt0
    EXPECT_EQ(rows[0], (row_t{{"interface", "Ethernet1/1"}, {"state", "up"}, {"admin_state", "up"}, {"description", ""}}));
    EXPECT_EQ(rows[1], (row_t{{"interface", "Ethernet1/2"}, {"state", "down"}, {"admin_state", "down"},
                              {"description", "<core & \"edge\">"}}));
    EXPECT_EQ(rows[48]["interface"], "Ethernet2/1");
    EXPECT_EQ(rows[56]["interface"], "mgmt0");
  }
}

TEST_F(SamplesTest, VlanRowsFollowTheConfiguration) {
  configure("configure\nvlan 10-12\nname office\nend\n");
  std::vector<row_t> rows = parse_rows(show("show vlan | xml"));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (row_t{{"vlan_id", "1"}, {"name", "default"}, {"status", "active"}}));
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(rows[i], (row_t{{"vlan_id", std::to_string(9 + i)}, {"name", "office"}, {"status", "active"}}));
  }
  ASSERT_TRUE(wait_parses("show vlan name office"));
  EXPECT_EQ(parse_rows(show("show vlan name office | xml")).size(), 3u);
}

}  // namespace
