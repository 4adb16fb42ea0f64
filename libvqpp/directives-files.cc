#include "directives-files.h"

#include "line-map.h"
#include "reader.h"
#include "util/check.h"
#include "util/filenames.h"

void _cpp_do_file_change(preproc_reader *reader, map_reason reason, const char *name, uint32_t line,
                         unsigned system_level)
{
  VQ_ASSERT(reason != LC_ENTER_MACRO);
  line_map_set *maps = reader->line_maps;
  const ordinary_map *map = nullptr;
  const ordinary_map *last = maps->ordinary_maps.used ? LINEMAPS_LAST_ORDINARY_MAP(maps) : nullptr;
  // The builtin lines of a preprocessed file, read again, reuse their map.
  if (line == 0 && reason == LC_RENAME_VERBATIM && last && last->first_line == 0 && name &&
      path_cmp(last->file_name, name) == 0 && SOURCE_LINE(last, maps->highest_line_start) == 2) {
    maps->highest_location = maps->highest_line_start = last->start_location;
    map = last;
  } else {
    map = linemap_add(maps, reason, system_level, name, line);
    if (map)
      linemap_line_start(maps, map->first_line, 127);
  }
  if (reader->callbacks.on_file_change)
    reader->callbacks.on_file_change(reader, map);
}

bool parse_line_number(const unsigned char *text, size_t length, uint32_t *value, bool *wrapped)
{
  uint32_t v = 0;
  *wrapped = false;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = text[i];
    if (c == '\'' && i + 1 < length)
      c = text[++i];
    if (c < '0' || c > '9')
      return true;
    if (v > 429496729)
      *wrapped = true;
    v *= 10;
    uint32_t before = v;
    v += c - '0';
    if (v < before)
      *wrapped = true;
  }
  *value = v;
  return false;
}
