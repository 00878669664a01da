// Hand-made TLV byte forms for the reader tests.
#include "tests/unit/support/tlv_forms.h"

#include <string.h>

namespace cli_test {

void put_record(form_bytes& out, uint32_t type, const std::string& label, const form_bytes& value,
                int label_extra) {
  uint32_t label_length = (uint32_t)label.size() + (uint32_t)label_extra;
  uint32_t words[4] = {type, 16 + label_length + (uint32_t)value.size(), (uint32_t)value.size(), label_length};
  const unsigned char* w = reinterpret_cast<const unsigned char*>(words);
  out.insert(out.end(), w, w + sizeof words);
  out.insert(out.end(), label.begin(), label.end());
  if (label_extra > 0) out.push_back(0);
  out.insert(out.end(), value.begin(), value.end());
}

namespace {

// The label of the first record of misread_headerless_form: offset 20 of the form is its fifth byte.
std::string misread_first_label() {
  form_bytes fake;
  put_record(fake, 5, "z", {});  // 18 bytes that add up, read from offset 20
  std::string label = "abcd";
  label.append(fake.begin(), fake.end());
  label.append(16, '\xEE');  // then four words whose lengths do not add up
  return label;
}

}  // namespace

form_bytes misread_headerless_form(const form_bytes& tail) {
  form_bytes out;
  put_record(out, 1, misread_first_label(), {'x', 0});
  put_record(out, 2, "i", {5, 0, 0, 0});
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

std::vector<std::string> misread_labels() {
  const std::string label = misread_first_label();
  return {std::string(label.c_str()), "i"};  // the label ends at its first NUL
}

std::vector<faulty_form> faulty_forms() {
  form_bytes good(20, 0);
  put_record(good, 1, "ok", {'a', 0});
  std::vector<faulty_form> cases;
  {
    form_bytes b = good;
    b.insert(b.end(), {1, 2, 3});  // three stray bytes after a good record: a word cut short
    cases.push_back({"cut word after a good record", b, {"ok"}, false});
  }
  {
    form_bytes b = good;
    put_record(b, 2, "second", {1, 0, 0, 0});
    b.resize(b.size() - 1);  // the second record's lengths promise one byte more than there is
    cases.push_back({"second record short", b, {"ok"}, true});
  }
  {
    form_bytes b = good;
    put_record(b, 1, "second", {'a', 0});
    b[b.size() - 20] ^= 0x40;  // the second record's record length
    cases.push_back({"second record length", b, {"ok"}, true});
  }
  {
    form_bytes b = good;
    b.resize(b.size() - 1);  // the only record's last value byte missing
    cases.push_back({"short record", b, {}, true});
  }
  {
    form_bytes b = good;
    b[24] += 1;  // record length one too many
    cases.push_back({"record length", b, {}, true});
  }
  {
    form_bytes b(20, 0);
    put_record(b, 1, "nolabelnul", {'v', 0}, 0);  // label length counts no NUL
    cases.push_back({"label without NUL", b, {}, true});
  }
  {
    form_bytes b(20, 0);
    put_record(b, 1, "", {}, 0);  // label length 0
    cases.push_back({"empty label field", b, {}, true});
  }
  {
    form_bytes b(20, 0);
    // Value and label lengths whose 32-bit sum wraps to match the record length.
    uint32_t words[4] = {1, 16 + 4, 0xFFFFFFFFu, 5};
    const unsigned char* w = reinterpret_cast<const unsigned char*>(words);
    b.insert(b.end(), w, w + 16);
    b.insert(b.end(), {'a', 'b', 'c', 0});
    cases.push_back({"wrapping lengths", b, {}, true});
  }
  // A header-less form that ends cut: its own records stay, not what the first reading made of it.
  cases.push_back({"header-less form cut short", misread_headerless_form({7, 7}), misread_labels(), false});
  return cases;
}

}  // namespace cli_test
