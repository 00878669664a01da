// build-requires: !libxml2
// The XML documents of command output in a build without libxml2 (the PowerPC cross build has none): there is
// no XML writer, so XML output is refused with ENOTSUP and text output works as everywhere.
#include <errno.h>

#include "platform/cmd/cmd_output_internal.h"

cmd_xml_doc* cmd_xml_doc_new(unsigned) {
  errno = ENOTSUP;
  return nullptr;
}

int cmd_xml_doc_add_row(cmd_xml_doc*, const char*, int, const cmd_prt_arg_t*) {
  errno = ENOTSUP;
  return -1;
}

uint32_t cmd_xml_doc_size(cmd_xml_doc*) { return 0; }

int cmd_xml_doc_finish(cmd_xml_doc*, const void**, int*) {
  errno = ENOTSUP;
  return -1;
}

void cmd_xml_doc_free(cmd_xml_doc*) {}
