// The text a canvas prints, for text-art tests that compare whole drawings.
#pragma once

#include <string>

#include "vorq/text-art/canvas.h"

inline std::string canvas_text(const text_art::canvas &c, bool color = false,
                               url_format_kind urls = URL_FORMAT_NONE)
{
  pp_printer pp;
  pp.m_show_color = color;
  pp.m_url_format = urls;
  c.emit_to_pp(&pp, nullptr);
  return pp_formatted_text(&pp);
}
