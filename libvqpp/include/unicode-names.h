// The Unicode character-name dictionary behind \N{...}: exact lookup of a
// name, loose lookup (case, spaces, underscores and medial hyphens ignored)
// that also rebuilds the canonical name, and the algorithmic names.
#pragma once

#include <cstddef>
#include <cstdint>

// The longest character name.
constexpr size_t UNICODE_NAME_MAX = 88;

// The generated dictionary: a tree of nodes and the text of their labels.
struct unicode_name_dict {
  const unsigned char *m_nodes;
  const char *m_labels;
};
const unicode_name_dict &unicode_names();

// What a loose lookup needs and gives: the name as written (for the one
// hyphen that counts) and, on success, the canonical name.
struct unicode_loose_match {
  const char *m_written;
  size_t m_written_len;
  char m_canonical[UNICODE_NAME_MAX + 1];
};

// The code point of `name`, or -1. Without `loose` the name must be exact;
// with it, `name` is the key of a loose lookup (spaces, underscores and
// medial hyphens removed, upper-cased).
int32_t lookup_unicode_name(const char *name, size_t len, const unicode_name_dict &dict,
                            unicode_loose_match *loose);
