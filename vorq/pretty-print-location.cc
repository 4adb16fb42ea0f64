// The locations a message carries, read from and written to its rich
// location.

#include "rich-location.h"
#include "util/check.h"
#include "vorq/pretty-print.h"

location_t message_text::get_location(unsigned index) const
{
  VQ_ASSERT(m_richloc);
  return index == 0 ? m_richloc->get_loc() : 0;
}

void message_text::set_location(unsigned index, location_t loc, range_display display_kind)
{
  VQ_ASSERT(m_richloc);
  m_richloc->set_range(static_cast<int>(index), loc, display_kind);
}
