// The client side of the line maps: the global map set, the expansion of a
// location into the file, line and column that reports print, and a few
// questions about locations. The diagnostics call these for every location
// they print; rich locations and source quoting use the spelling forms.
#pragma once

#include "line-map.h"
#include "widths.h"

class source_file_cache;
struct cpp_char_column_policy;

// The set that gives every location its meaning; null until a client (the
// preprocessor's user) creates one. Functions without a set argument use it.
extern line_map_set *line_table;

// Where reports without an explicit location point; 0 (none) unless a
// client sets it.
extern location_t current_input_location;

const char *builtin_file_name();

// With `expansion_point_p` a macro location expands at its outermost
// expansion point, otherwise where its token was spelled.
expanded_location expand_location_1(line_map_set *set, location_t loc, bool expansion_point_p,
                                    location_point point);
expanded_location expand_location(location_t loc);
expanded_location expand_location_spelling(location_t loc, location_point point = POINT_CARET);
// The expander this module installs for rich locations: where the token was
// spelled, through the same rules as `expand_location_spelling`.
expanded_location input_expand_location(line_map_set *set, location_t loc, location_point point);

bool is_location_from_builtin_token(location_t loc);
location_t expansion_point_of(location_t loc);
// The expansion point of a location in a system header, unless that point is
// in a system header too.
location_t expansion_point_if_in_system_header(location_t loc);

location_t make_location(location_t caret, location_t start, location_t finish);
location_t make_location(location_t caret, source_extent extent);

location_t attach_discriminator(location_t loc, uint32_t discriminator);
uint32_t discriminator_of(location_t loc);
bool has_discriminator_p(location_t loc);

// The 1-based display column of an expanded location in its source line; the
// byte column unchanged when the line cannot be read.
int location_compute_display_column(source_file_cache &cache, expanded_location exploc,
                                    const cpp_char_column_policy &policy);
// The first and last display columns of the character at an expanded
// location, the column a location is shown at being the first; both the
// byte column unchanged when the line cannot be read.
display_column_span location_display_span(source_file_cache &cache, expanded_location exploc,
                                          const cpp_char_column_policy &policy);
// The display column just past the source that an edit ending at `next`
// replaces (for an insertion, the column of `next` itself): an edit whose
// last byte lies inside a character covers that character whole.
int location_display_column_after(source_file_cache &cache, expanded_location next,
                                  bool insertion, const cpp_char_column_policy &policy);

// The source text from the start of `start` to the finish of `end`, a new
// block the caller frees; lines after the first lose their indentation to a
// single space and no line break is kept. Null when the text cannot be had.
char *source_text_between(source_file_cache &cache, location_t start, location_t end);
