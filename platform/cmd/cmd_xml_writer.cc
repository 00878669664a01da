// build-requires: libxml2
// The XML documents of command output, written with libxml2's xmlTextWriter so that every document is
// well-formed and every value escaped. Text that XML 1.0 cannot carry (control characters other than tab,
// newline and carriage return, invalid UTF-8) is written as '?', so that no input makes a document unreadable.
#include <errno.h>
#include <libxml/parser.h>
#include <libxml/xmlwriter.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/cmd/cmd_output_internal.h"

// Builds one XML document in memory through a libxml2 writer that feeds a buffer. cmd_xml_doc_new
// leaves the root element open, each added row becomes a child of it, and cmd_xml_doc_finish
// closes what is open and hands out the buffer's bytes. After that the finished flag bars further
// rows. The document owns both writer and buffer, so the bytes handed out last only until
// cmd_xml_doc_free. Caller text passes through clean before it reaches the writer.
struct cmd_xml_doc {
  xmlBufferPtr buffer;
  xmlTextWriterPtr writer;
  bool finished;
};

namespace {

// Makes the library's initialisation run once, and finish, before any thread goes on to create a
// writer.
pthread_once_t g_init = PTHREAD_ONCE_INIT;
void init_library() { xmlInitParser(); }

// Length of the UTF-8 sequence at `p` (at most `left` bytes) when it encodes a character XML 1.0 allows;
// 0 otherwise.
int xml_char_length(const unsigned char* p, size_t left) {
  // Needs at least one byte at p, which the loop in clean ensures.
  unsigned c = p[0];
  if (c < 0x80) return (c >= 0x20 || c == 0x09 || c == 0x0A || c == 0x0D) ? 1 : 0;
  int n;
  unsigned cp;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  // Tested before the following bytes are read, so a sequence cut off by the end of the text is
  // refused without reading past it.
  if ((size_t)n > left) return 0;
  for (int i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Smallest code point that needs each length, indexed by n. The bytes C0 AF decode to 0x2F,
  // below the 0x80 that two bytes require, so they are refused.
  static const unsigned kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[n]) return 0;  // an overlong form
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF || cp > 0x10FFFF) return 0;
  return n;
}

// `text` with every byte XML cannot carry replaced by '?'. False when memory ran out.
bool clean(const char* text, std::string& out) {
  try {
    out.clear();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t left = strlen(text);
    // Enough for the whole result: a refused byte becomes one '?', so the output is never longer
    // than the input.
    out.reserve(left);
    while (left > 0) {
      int n = xml_char_length(p, left);
      if (n == 0) {
        out += '?';
        // Only the offending byte is skipped, so decoding resumes at the next one: E2 followed by
        // 'A' gives "?A".
        n = 1;
      } else {
        out.append(reinterpret_cast<const char*>(p), (size_t)n);
      }
      p += n;
      left -= (size_t)n;
    }
    return true;
  } catch (...) {
    return false;
  }
}

const xmlChar* x(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

int fail_no_memory() {
  errno = ENOMEM;
  return -1;
}

}  // namespace

cmd_xml_doc* cmd_xml_doc_new(unsigned part) {
  pthread_once(&g_init, init_library);
  // Zeroed memory lets cmd_xml_doc_free see which parts exist when creation fails halfway.
  cmd_xml_doc* doc = static_cast<cmd_xml_doc*>(calloc(1, sizeof(cmd_xml_doc)));
  if (doc == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  doc->buffer = xmlBufferCreate();
  if (doc->buffer != nullptr) doc->writer = xmlNewTextWriterMemory(doc->buffer, 0);
  char number[16];
  snprintf(number, sizeof number, "%u", part);
  if (doc->writer == nullptr || xmlTextWriterSetIndent(doc->writer, 1) < 0 ||
      xmlTextWriterSetIndentString(doc->writer, x("  ")) < 0 ||
      xmlTextWriterStartDocument(doc->writer, "1.0", "UTF-8", nullptr) < 0 ||
      xmlTextWriterStartElement(doc->writer, x("cli-output")) < 0 ||
      xmlTextWriterWriteAttribute(doc->writer, x("part"), x(number)) < 0) {
    cmd_xml_doc_free(doc);
    // Set after the cleanup, whose calls may change errno themselves.
    errno = ENOMEM;
    return nullptr;
  }
  return doc;
}

int cmd_xml_doc_add_row(cmd_xml_doc* doc, const char* format, int count, const cmd_prt_arg_t* args) {
  if (doc == nullptr || doc->finished) {
    errno = EINVAL;
    return -1;
  }
  std::string text;
  if (xmlTextWriterStartElement(doc->writer, x("row")) < 0) return fail_no_memory();
  // Attributes can be written only while the start tag is open, so this precedes the values, just
  // as each tag attribute precedes its text.
  if (!clean(format, text) || xmlTextWriterWriteAttribute(doc->writer, x("format"), x(text.c_str())) < 0) {
    return fail_no_memory();
  }
  for (int i = 0; i < count; ++i) {
    if (xmlTextWriterStartElement(doc->writer, x("value")) < 0) return fail_no_memory();
    if (!clean(args[i].tag, text) || xmlTextWriterWriteAttribute(doc->writer, x("tag"), x(text.c_str())) < 0) {
      return fail_no_memory();
    }
    if (!clean(args[i].value, text) || xmlTextWriterWriteString(doc->writer, x(text.c_str())) < 0 ||
        xmlTextWriterEndElement(doc->writer) < 0) {
      return fail_no_memory();
    }
  }
  if (xmlTextWriterEndElement(doc->writer) < 0) return fail_no_memory();
  return 0;
}

uint32_t cmd_xml_doc_size(cmd_xml_doc* doc) {
  if (doc == nullptr) return 0;
  // Moves text still held by the writer into the buffer; otherwise the length would lag behind the
  // rows added. The closing root tag is not counted until the document is finished.
  if (!doc->finished) xmlTextWriterFlush(doc->writer);
  return (uint32_t)xmlBufferLength(doc->buffer);
}

int cmd_xml_doc_finish(cmd_xml_doc* doc, const void** data, int* length) {
  if (doc == nullptr || data == nullptr || length == nullptr) {
    errno = EINVAL;
    return -1;
  }
  // A repeated call skips the closing and returns the same bytes and length.
  if (!doc->finished) {
    if (xmlTextWriterEndDocument(doc->writer) < 0 || xmlTextWriterFlush(doc->writer) < 0) return fail_no_memory();
    doc->finished = true;
  }
  *data = xmlBufferContent(doc->buffer);
  *length = xmlBufferLength(doc->buffer);
  return 0;
}

void cmd_xml_doc_free(cmd_xml_doc* doc) {
  if (doc == nullptr) return;
  // The writer goes first because freeing it can still flush output into the buffer.
  if (doc->writer != nullptr) xmlFreeTextWriter(doc->writer);
  if (doc->buffer != nullptr) xmlBufferFree(doc->buffer);
  free(doc);
}
