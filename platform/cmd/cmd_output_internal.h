// The XML document writer behind the XML handles of cmd_output.cc. Two builds of it exist: one over libxml2's
// xmlTextWriter (cmd_xml_writer.cc) and, where libxml2 is missing, one that has no XML (cmd_xml_writer_none.cc),
// whose calls fail with ENOTSUP. Not part of the platform's interface.
#ifndef PLATFORM_CMD_CMD_OUTPUT_INTERNAL_H
#define PLATFORM_CMD_CMD_OUTPUT_INTERNAL_H

#include <stdint.h>

#include "platform/cmd/cmd_output.h"

// One document being written: "<cli-output part=N>" and its rows.
struct cmd_xml_doc;

// A new document numbered `part`; null with errno ENOMEM or ENOTSUP.
cmd_xml_doc* cmd_xml_doc_new(unsigned part);
// Appends one row (see cmd_output.h). 0, or -1 with errno ENOMEM or ENOTSUP.
int cmd_xml_doc_add_row(cmd_xml_doc* doc, const char* format, int count, const cmd_prt_arg_t* args);
// The bytes written so far.
uint32_t cmd_xml_doc_size(cmd_xml_doc* doc);
// Ends the document; `*data` and `*length` then name its bytes, valid until cmd_xml_doc_free. 0, or -1 with
// errno.
int cmd_xml_doc_finish(cmd_xml_doc* doc, const void** data, int* length);
void cmd_xml_doc_free(cmd_xml_doc* doc);

#endif
