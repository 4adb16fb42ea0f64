// Universal character names and the characters allowed in identifiers:
// parsing \u, \U, \u{...} and \N{...}, deciding where a character may stand
// in an identifier, and tracking whether an identifier stays normalised.
#pragma once

#include "util/system.h"
#include "widths.h"

#include <cstddef>
#include <cstdint>

struct preproc_reader;
struct ident_node;
struct char_range;
struct literal_location_reader;

// The normalisation state of an identifier being read.
struct norm_state {
  cppchar_t previous_starter;
  uint8_t previous_class;
  uint8_t level;  // 0 NFKC, 1 NFC, 2 NFC apart from identifier concerns, 3 not NFC
};

// 0 not allowed in an identifier, 1 allowed anywhere, 2 not at the start;
// `state` follows the identifier's normalisation.
int identifier_char_class(preproc_reader *reader, cppchar_t c, norm_state *state);
// Bit 1 XID_Start, bit 2 XID_Continue.
int identifier_xid_property(cppchar_t c);
// Reads a UTF-8 character at *p for an identifier (position 1 at its
// start, 2 later) or a literal (position 0); *p moves past it when taken.
bool check_utf8_identifier_char(preproc_reader *reader, const unsigned char **p,
                                const unsigned char *limit, int position, norm_state *state,
                                cppchar_t *out);
// Reads the UCN whose letter is (*p)[-1]; false only when, in an
// identifier, the text is to be taken as separate tokens. With a location
// reader, `range` grows over every character consumed.
bool _cpp_valid_ucn(preproc_reader *reader, const unsigned char **p, const unsigned char *limit,
                    int position, norm_state *state, cppchar_t *out, char_range *range,
                    literal_location_reader *loc_reader);
// The node of an identifier's spelling with its UCNs written as UTF-8.
ident_node *expand_identifier_ucns(preproc_reader *reader, const unsigned char *spelling,
                                   size_t len);
// Writes `c` as UTF-8 (forms up to six bytes); 0 when it needs more.
int cppchar_to_utf8(cppchar_t c, unsigned char *out);
