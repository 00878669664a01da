// The running configuration as text: the lines as a tree of modes, each mode's lines indented by two blanks
// under the command that opens it. Siblings come in the order of their commands in the grammar (a mode's own
// commands before those of the modes it opens), and lines of one command in the order a person reads their
// numbers ("Ethernet1/2" before "Ethernet1/10"); lines no grammar reads come last, in key order.
#include <limits.h>

#include <algorithm>
#include <memory>

#include "cli_common/cli_fq.h"
#include "tools/clis/clis_config.h"

namespace {

struct node_s {
  std::string text;
  std::string key;
  int order = INT_MAX;
  bool stored = false;
  bool secret = false;
  std::vector<std::unique_ptr<node_s>> children;
};

// The child `text` of `parent`, made when missing. Lines come in key order, so the lines of one mode follow
// each other: the child wanted is the last one made, or a new one.
node_s* child(node_s* parent, const std::string& text) {
  if (!parent->children.empty() && parent->children.back()->text == text) return parent->children.back().get();
  parent->children.push_back(std::make_unique<node_s>());
  node_s* c = parent->children.back().get();
  c->text = text;
  c->key = parent->key.empty() ? text : parent->key + std::string(1, FQ_ELEMENT_MARKER) + text;
  return c;
}

void sort_tree(node_s* n) {
  std::stable_sort(n->children.begin(), n->children.end(),
                   [](const std::unique_ptr<node_s>& a, const std::unique_ptr<node_s>& b) {
                     if (a->order != b->order) return a->order < b->order;
                     return clis_natural_compare(a->text, b->text) < 0;
                   });
  for (auto& c : n->children) sort_tree(c.get());
}

void render(const node_s& n, int depth, const clis_running_options_s& options, std::string* out) {
  for (const auto& c : n.children) {
    if (options.suppressed && c->secret) continue;
    // Outside the wanted mode only the modes that lead to it are written.
    bool inside = clis_key_within(c->key, options.within);
    bool leads = clis_key_within(options.within, c->key);
    if (!inside && !leads) continue;
    if (options.fq) {
      if (c->stored && inside) *out += clis_full_fq(c->key) + "\n";
    } else {
      *out += std::string(static_cast<size_t>(depth) * 2, ' ') + c->text + "\n";
    }
    render(*c, depth + 1, options, out);
  }
}

}  // namespace

std::string clis_config_c::running(const clis_running_options_s& options) {
  node_s root;
  {
    std::lock_guard<std::mutex> g(lock_);
    for (const auto& entry : lines_) {
      const line_s& l = entry.second;
      std::vector<std::string> elements = clis_key_elements(entry.first);
      node_s* n = &root;
      for (size_t i = 0; i < elements.size(); ++i) {
        n = child(n, elements[i]);
        if (l.info.parsed && i < l.info.order.size()) n->order = std::min(n->order, l.info.order[i]);
      }
      n->stored = true;
      n->secret = l.stored.crypt != 0;
    }
  }
  sort_tree(&root);
  std::string out;
  render(root, 0, options, &out);
  return out;
}
