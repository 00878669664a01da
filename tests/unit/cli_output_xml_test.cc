// build-requires: libxml2
// XML output as the receiver gets it: commands of this process run with "_CLI_OUTPUT_FORMAT_FIELD" 2 and a
// filter name in a command context, and the documents that reach the test's server side are read back with
// libxml2's parser - each must be well-formed, hold the rows in order with the format and the tagged values,
// and come in parts once 30000 bytes gathered.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>
#include <vector>

#include "cli_common/cli_command_context.h"
#include "cli_common/cli_component.h"
#include "cli_common/cli_msg_fields.h"
#include "cli_common/cli_output.h"
#include "tests/unit/support/capture.h"
#include "tests/unit/support/component_process.h"
#include "tests/unit/support/server_side.h"

namespace {

using cli_test::int_field;
using cli_test::server_side;

// The callbacks below write rows with the XML output calls. The fixture registers them as
// commands, and run() executes one in a context of its own, collects its messages on the server
// side and passes each document to read_document, which turns it back into these rows. The tests
// then compare rows, part numbers and the return code in the reply with what the callback passed
// in.
struct row {
  std::string format;
  std::vector<std::pair<std::string, std::string>> values;  // tag, text
};

std::string attribute(xmlNode* node, const char* name) {
  xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  std::string s = v != nullptr ? reinterpret_cast<const char*>(v) : "<none>";
  xmlFree(v);
  return s;
}

// Parses one document; false when it is not well-formed. Its rows are appended to `rows`, its part number stored.
bool read_document(const std::string& text, std::vector<row>& rows, int* part) {
  // The length is passed along, so the document needs no terminator, and XML_PARSE_NONET keeps the
  // parser off the network.
  xmlDoc* doc = xmlReadMemory(text.data(), (int)text.size(), "output.xml", nullptr, XML_PARSE_NONET);
  if (doc == nullptr) return false;
  xmlNode* root = xmlDocGetRootElement(doc);
  bool ok = root != nullptr && xmlStrcmp(root->name, reinterpret_cast<const xmlChar*>("cli-output")) == 0;
  if (ok) *part = std::stoi(attribute(root, "part"));
  // With a wrong root the loop starts at null and is skipped, so the function still reaches
  // xmlFreeDoc.
  for (xmlNode* r = ok ? root->children : nullptr; r != nullptr; r = r->next) {
    // Text between elements, such as line breaks, also appears as child nodes and is no row.
    if (r->type != XML_ELEMENT_NODE) continue;
    row one;
    one.format = attribute(r, "format");
    for (xmlNode* v = r->children; v != nullptr; v = v->next) {
      if (v->type != XML_ELEMENT_NODE) continue;
      // The content comes back with its entities decoded, so tests compare with the original
      // characters. It too has to be freed.
      xmlChar* content = xmlNodeGetContent(v);
      one.values.emplace_back(attribute(v, "tag"), reinterpret_cast<const char*>(content));
      xmlFree(content);
    }
    rows.push_back(one);
  }
  xmlFreeDoc(doc);
  return ok;
}

// The callbacks return what the output call returned plus 100, clear of the return code 2 that ends a CLI thread.
const int kShift = 100;

int xml_widths(_cli_data_t* cdata, void*) {
  // Values come first, then one tag for each. Two values make the result 102; a bare 2 would be
  // the code that ends the thread.
  return kShift + cli_xml_output(cdata, "%-10s %5d", "ab ", 7, "name", "count");
}

int xml_escaping(_cli_data_t* cdata, void*) {
  // Byte 0x01 is not a character XML 1.0 allows and 0xff never occurs in UTF-8. The blank after
  // "\xff" also ends the hex escape.
  return kShift + cli_xml_output(cdata, "<%s> & \"%s\"\n", "a<b>&\"c\"'", "\x01\xff ok", "tag<1>", "tag&2");
}

int xml_null_tag(_cli_data_t* cdata, void*) {
  // The cast passes a null of the type the call reads for a tag, since a variadic argument is not
  // converted to it.
  return kShift + cli_xml_output(cdata, "%s %s", "kept", "dropped", "a", (const char*)nullptr);
}

int xml_too_many(_cli_data_t* cdata, void*) {
  // Twenty values followed by twenty tags: the first tag is found only if the twentieth value is
  // taken from the arguments too.
  return kShift + cli_xml_output(cdata, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d", 1, 2, 3, 4, 5, 6, 7, 8,
                        9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                        "t8", "t9", "t10", "t11", "t12", "t13", "t14", "t15", "t16", "t17", "t18", "t19", "t20");
}

int xml_many(_cli_data_t* cdata, void*) {
  // Enough rows to pass 30000 bytes several times, each numbered so that a lost or repeated one
  // shows.
  for (int i = 0; i < 2000; ++i) cli_xml_output(cdata, "%d %s", i, "some value text", "index", "text");
  return 0;
}

int xml_mixed(_cli_data_t* cdata, void*) {
  struct timespec day = {86400, 0};
  cli_xml_boolean(cdata, 1, "enabled");
  cli_xml_duration(cdata, &day, 0, "uptime");
  // In XML the tty print adds 0 and the new printf adds 1, so the result is 101.
  return kShift + cli_tty_printf(cdata, "not in XML") + cli_new_printf(cdata, "%u", 5u, "count");
}

int xml_failing(_cli_data_t* cdata, void*) {
  // Plain text in an XML command, followed by a negative code, which is what turns the text into a
  // notice.
  cli_cmd_printf(cdata, "interface down");
  return -3;
}

class XmlOutput : public ::testing::Test {
 protected:
  XmlOutput() : server_(run_.server()) {}
  void SetUp() override {
    ASSERT_TRUE(server_.ok());
    cli_test::clear_traces();
    for (const auto& c : std::vector<std::pair<const char*, cli_callback_t>>{
             {"x_widths", xml_widths}, {"x_escaping", xml_escaping}, {"x_null_tag", xml_null_tag},
             {"x_too_many", xml_too_many}, {"x_many", xml_many}, {"x_mixed", xml_mixed}, {"x_failing", xml_failing}}) {
      // The component outlives a single test while SetUp runs before each one, so a command
      // registered earlier is not added again.
      if (cli_component_g.find_command(c.first) == nullptr) cli_component_g.add_command(c.first, c.second, nullptr);
    }
  }

  // Runs `command` as an XML command whose output and reply go to the server side, and reads what came.
  void run(const char* command, server_side::outcome& out, std::vector<row>& rows, std::vector<int>& parts) {
    command_context_c context;
    msg_c& msg = context.msg();
    msg.set(CLI_COMMAND_FIELD, command);
    msg.set(CLI_OUTPUT_FORMAT_FIELD, 2);
    msg.set(CLI_FILTER_NAME_FIELD, "/dev/pts/1");
    msg.set(CLI_SENDER_SAP_FIELD, server_.sap());
    // The command runs to its end here, before collect() starts, so its messages wait at the
    // server side until this same thread reads them.
    context.call_command(0, 0, 1, nullptr);  // the reply does not wait: the receiver is this thread
    ASSERT_TRUE(server_.collect(out, server_side::pager(), QUIX_OPC_CLI_COMMAND, 5000));
    for (const std::string& doc : out.xml) {
      // Keeps 0 when the document cannot be read, a number no real part has, since parts start at
      // 1.
      int part = 0;
      EXPECT_TRUE(read_document(doc, rows, &part)) << doc.substr(0, 400);
      parts.push_back(part);
    }
  }

  // Declared before server_, which is initialised from it.
  cli_test::private_run run_;
  server_side& server_;
};

TEST_F(XmlOutput, ValuesLoseTheirWidthsAndTheFormatTravelsUntouched) {
  server_side::outcome out;
  std::vector<row> rows;
  std::vector<int> parts;
  run("x_widths", out, rows, parts);
  EXPECT_EQ(out.events, (std::vector<std::string>{"xml", "reply"}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].format, "%-10s %5d");
  EXPECT_EQ(rows[0].values, (std::vector<std::pair<std::string, std::string>>{{"name", "ab"}, {"count", "7"}}));
  EXPECT_EQ(int_field(*out.reply, CLI_RETURN_FIELD), kShift + 2) << "the number of values";
}

TEST_F(XmlOutput, EveryValueIsEscapedAndBytesXmlCannotCarryBecomeQuestionMarks) {
  server_side::outcome out;
  std::vector<row> rows;
  std::vector<int> parts;
  run("x_escaping", out, rows, parts);
  ASSERT_EQ(rows.size(), 1u);
  // A parser turns a literal line break in an attribute into a blank, so getting "\n" back shows
  // that it was written as a character reference.
  EXPECT_EQ(rows[0].format, "<%s> & \"%s\"\n");
  EXPECT_EQ(rows[0].values,
            (std::vector<std::pair<std::string, std::string>>{{"tag<1>", "a<b>&\"c\"'"}, {"tag&2", "?? ok"}}));
}

TEST_F(XmlOutput, NullTagDropsItsValueAndMoreThan19ConversionsKeep19) {
  server_side::outcome out;
  std::vector<row> rows;
  std::vector<int> parts;
  run("x_null_tag", out, rows, parts);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].values, (std::vector<std::pair<std::string, std::string>>{{"a", "kept"}}));
  EXPECT_EQ(int_field(*out.reply, CLI_RETURN_FIELD), kShift + 2) << "the number of values, not of tags";

  server_side::outcome many;
  // Drops the row of the first command, so that the size below counts the second one alone.
  rows.clear();
  run("x_too_many", many, rows, parts);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].values.size(), 19u);
  EXPECT_EQ(rows[0].values.back(), (std::pair<std::string, std::string>{"t19", "19"}));
  // The answer counts the values kept, 19, not the 20 conversions in the format.
  EXPECT_EQ(int_field(*many.reply, CLI_RETURN_FIELD), kShift + 19);
  EXPECT_TRUE(cli_test::traced(
      "api: Number of XML TLVs exceeds the available space %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d"));
}

TEST_F(XmlOutput, LongOutputGoesOutInPartsOnceTheDocumentHolds30000Bytes) {
  server_side::outcome out;
  std::vector<row> rows;
  std::vector<int> parts;
  run("x_many", out, rows, parts);
  ASSERT_GT(parts.size(), 2u);
  for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i], (int)i + 1);
  // The last document is left out, as it holds whatever remained and may be short.
  for (size_t i = 0; i + 1 < out.xml.size(); ++i) {
    EXPECT_GE(out.xml[i].size(), 30000u);
    // A document may pass 30000 only by the row that reached the limit and its closing text, for
    // which 1000 bytes are ample.
    EXPECT_LT(out.xml[i].size(), 31000u) << "sent as soon as it reached the size";
  }
  ASSERT_EQ(rows.size(), 2000u);
  // The rows of all parts run on in one vector, so this also shows that no row was lost, repeated
  // or split where a part ends.
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(rows[i].values[0].second, std::to_string(i));
}

TEST_F(XmlOutput, BooleansDurationsAndTheXmlChoiceOfTheNewPrintf) {
  server_side::outcome out;
  std::vector<row> rows;
  std::vector<int> parts;
  run("x_mixed", out, rows, parts);
  // One row each from the boolean, the duration and the new printf; the tty print leaves none.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].values[0], (std::pair<std::string, std::string>{"enabled", "true"}));
  EXPECT_EQ(rows[1].values[0], (std::pair<std::string, std::string>{"uptime", "PT24H"}));
  EXPECT_EQ(rows[2].values[0], (std::pair<std::string, std::string>{"count", "5"}));
  EXPECT_EQ(int_field(*out.reply, CLI_RETURN_FIELD), kShift + 1) << "the tty print gave 0, the XML one 1 value";
}

TEST_F(XmlOutput, TextOfAFailedXmlCommandComesAsAnErrorNotice) {
  server_side::outcome out;
  std::vector<row> rows;
  std::vector<int> parts;
  run("x_failing", out, rows, parts);
  // No "xml" event: the text arrives as a notice ahead of the reply, with the return code added to
  // it.
  EXPECT_EQ(out.events, (std::vector<std::string>{"nok", "reply"}));
  ASSERT_EQ(out.noks.size(), 1u);
  EXPECT_EQ(out.noks[0], (std::pair<int, std::string>{-3, "interface down [error code = -3]"}));
}

}  // namespace
