// Hand-made TLV byte forms for the tests of the three readers (heap list, fixed-arena list, message): records
// written in host order, and a table of inputs that a reader must refuse, each with what stays read.
#ifndef TESTS_UNIT_SUPPORT_TLV_FORMS_H
#define TESTS_UNIT_SUPPORT_TLV_FORMS_H

#include <stdint.h>

#include <string>
#include <vector>

namespace cli_test {

typedef std::vector<unsigned char> form_bytes;

// Appends one record in host order: the four words, the label with its NUL (`label_extra` 0: without it, so
// that the label length counts no NUL) and the value.
void put_record(form_bytes& out, uint32_t type, const std::string& label, const form_bytes& value,
                int label_extra = 1);

// A form without the list header whose bytes at offset 20 happen to hold a record that adds up (type 5, label
// "z"), followed by bytes that do not: a reader misreads it first as a form with a header, then reads its two
// real records, whose labels are misread_labels(). `tail` is appended after them.
form_bytes misread_headerless_form(const form_bytes& tail = {});
std::vector<std::string> misread_labels();

// An input a reader refuses with -1.
struct faulty_form {
  const char* what;
  form_bytes in;
  std::vector<std::string> kept;  // labels of the items the read leaves appended, in order
  bool mangled;                   // traced as mangled data; the others fail without that trace
};

// The inputs: cut words and records that do not add up, in the first record or after good ones, with and
// without the list header.
std::vector<faulty_form> faulty_forms();

}  // namespace cli_test

#endif
