// Quoting of source lines under a report: the lines around the primary
// location with carets and underlines under the ranges, labels hung under
// them, fix-it hints shown as corrections and the edges of event paths. The
// text output format and event-path printing enter here.
#pragma once

#include "vorq/diagnostic.h"

// What event-path printing hands into a quote and gets back: the display
// column of an edge arriving from the previous quote and of one leaving this
// quote's last row; -1 for none.
struct quote_effects {
  int m_entry_edge_column = -1;
  int m_exit_edge_column = -1;
};

// Quotes the rich location on the printer (null: the context's), unless
// quoting is off, the primary location is none or built-in, or the same lone
// location was the last one quoted.
void show_locus_if_changed(diag_context *context, rich_location *richloc, int kind, pp_printer *pp,
                           quote_effects *effects);
void quote_source_lines(diag_context *context, rich_location *richloc, int kind, pp_printer *pp,
                        quote_effects *effects);
// Adds the location as a further, caret-less range with the label, but only
// when a quote of the rich location would show it (with `restrict_to_shown`,
// only when it lies on lines the quote shows already).
bool add_location_if_nearby(rich_location *richloc, diag_context *context, location_t loc,
                            bool restrict_to_shown, const source_label *label);
