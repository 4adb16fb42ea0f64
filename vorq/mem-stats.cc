/*
 * Keeps per-site accounting for one kind of container and reports it on stderr. register_overhead
 * finds or creates the mem_usage of a site and records the block against it, so release_overhead
 * can reach that usage from the block address alone and lower its current counts. dump sorts the
 * sites and prints one line per site, then a totals line. Two process-wide registries exist: the
 * vector one is created during static initialization and the hash-table one on first request, each
 * deleted by an atexit handler.
 */
#include "vorq/mem-stats.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/sort.h"
#include "vorq/vec.h"

// Indexed by mem_alloc_origin, so the order must follow that enum: index 0 is HASH_TABLE_ORIGIN,
// index 3 is VEC_ORIGIN.
static const char *const ORIGIN_TITLES[] = {
  "Hash tables", "Hash maps", "Hash sets", "Heap vectors", "Bitmaps", "VQGC memory", "Allocation pool",
};

hashval_t mem_location_hash::hash(const mem_location &l)
{
  // Uses exactly the fields that equal compares, so equal sites hash alike; m_collector_managed
  // takes part in neither.
  return cstring_hash(l.m_filename) * 31 + (hashval_t)l.m_line * 7 + cstring_hash(l.m_function)
         + (hashval_t)l.m_origin;
}

bool mem_location_hash::equal(const mem_location &a, const mem_location &b)
{
  return a.m_line == b.m_line && a.m_origin == b.m_origin && strcmp(a.m_filename, b.m_filename) == 0
         && strcmp(a.m_function, b.m_function) == 0;
}

mem_usage_registry::mem_usage_registry(mem_alloc_origin origin) : m_origin(origin), m_sites(13), m_blocks(13) {}

mem_usage_registry::~mem_usage_registry()
{
  // Only the usages are owned; a site's file and function strings are only pointed to, so they
  // must outlive the registry.
  for (auto &e : m_sites)
    free(e.m_value);
}

void mem_usage_registry::register_overhead(const mem_location &site, const void *block, size_t elements,
                                           size_t element_size)
{
  // A slot that holds no usage yet gets one from calloc_or_die, so every counter of a new site
  // starts at zero.
  mem_usage *&usage = m_sites.get_or_insert(site);
  if (!usage)
    usage = static_cast<mem_usage *>(calloc_or_die(1, sizeof(mem_usage)));
  // For example, 4 elements of 16 bytes add 64 to m_allocated and 4 to m_instances.
  size_t bytes = elements * element_size;
  usage->m_allocated += bytes;
  // Peaks only rise here; release_overhead lowers the current counts but never a peak.
  if (usage->m_allocated > usage->m_peak)
    usage->m_peak = usage->m_allocated;
  usage->m_times++;
  usage->m_instances += elements;
  if (usage->m_instances > usage->m_peak_instances)
    usage->m_peak_instances = usage->m_instances;
  // Records the element size of the latest allocation at this site.
  usage->m_element_size = element_size;
  // Links the block to its site's usage and size, which is all release_overhead is given to find
  // it.
  m_blocks.put(block, block_record{usage, bytes});
}

void mem_usage_registry::release_overhead(const void *block, size_t size, size_t elements, bool forget)
{
  block_record *record = m_blocks.get(block);
  // The block must have been registered and not yet forgotten.
  VQ_ASSERT_IN(record != nullptr, "release_overhead");
  mem_usage *usage = record->m_usage;
  VQ_ASSERT_IN(size <= usage->m_allocated, "release_overhead");
  usage->m_allocated -= size;
  // Clamped at zero: releasing 5 elements when 3 remain leaves 0.
  usage->m_instances -= elements < usage->m_instances ? elements : usage->m_instances;
  // Without forget the record stays, so a later release of the same block still reaches its site.
  if (forget)
    m_blocks.remove(block);
}

const mem_usage *mem_usage_registry::usage_of(const mem_location &site)
{
  mem_usage **usage = m_sites.get(site);
  return usage ? *usage : nullptr;
}

namespace {

struct site_line {
  const mem_location *m_site;
  const mem_usage *m_usage;
};

// Largest usage first: bytes held, then peak, then allocation count.
int by_usage_descending(const void *a, const void *b)
{
  const mem_usage *x = static_cast<const site_line *>(a)->m_usage;
  const mem_usage *y = static_cast<const site_line *>(b)->m_usage;
  // Returning -1 for the larger value puts bigger usages first.
  if (x->m_allocated != y->m_allocated)
    return x->m_allocated > y->m_allocated ? -1 : 1;
  if (x->m_peak != y->m_peak)
    return x->m_peak > y->m_peak ? -1 : 1;
  if (x->m_times != y->m_times)
    return x->m_times > y->m_times ? -1 : 1;
  return 0;
}

// An amount in bytes, kibibytes or mebibytes, with its letter.
struct scaled {
  unsigned long m_value;
  char m_letter;
};

scaled scale(size_t n)
{
  // Below 10 KiB the count stays in bytes; 20480 gives 20 'k' and 12582912 gives 12 'M', the
  // division truncating.
  if (n < 10 * 1024)
    return {n, ' '};
  if (n < 10 * 1024 * 1024)
    return {n / 1024, 'k'};
  return {n / (1024 * 1024), 'M'};
}

double percent(size_t part, size_t whole)
{
  // A zero total gives 0 instead of a division by zero.
  return whole ? part * 100.0 / whole : 0;
}

void rule(void)
{
  for (int i = 0; i < 140; i++)
    fputc('-', stderr);
  fputc('\n', stderr);
}

void header(const char *title)
{
  fprintf(stderr, "%-48s %10s%11s%16s%10s%17s%11s\n", title, "sizeof(T)", "Leak", "Peak", "Times", "Leak items",
          "Peak items");
}

// "file:line (function)", the file name from after its last "vorq/".
void site_text(const mem_location &site, char *buf, size_t size)
{
  const char *file = site.m_filename;
  // Keeps the text after the last "vorq/": "a/vorq/b/vorq/mem-stats.cc" becomes "mem-stats.cc".
  for (const char *p = strstr(file, "vorq/"); p; p = strstr(p + 1, "vorq/"))
    file = p + 5;
  snprintf(buf, size, "%s:%i (%s)", file, site.m_line, site.m_function);
}

} // namespace

void mem_usage_registry::dump()
{
  inline_vec<site_line, 16> lines;
  size_t total_allocated = 0;
  size_t total_times = 0;
  size_t total_instances = 0;
  for (auto &e : m_sites) {
    lines.safe_push(site_line{&e.m_key, e.m_value});
    total_allocated += e.m_value->m_allocated;
    total_times += e.m_value->m_times;
    total_instances += e.m_value->m_instances;
  }
  // Sorted largest first, but the loop below walks from the end, so the largest sites print last,
  // just above the totals.
  lines.qsort(by_usage_descending);

  const char *title = ORIGIN_TITLES[m_origin];
  fputc('\n', stderr);
  rule();
  header(title);
  rule();
  for (unsigned i = lines.length(); i-- > 0;) {
    const mem_usage &u = *lines[i].m_usage;
    // 48 columns of the "%-48s" field plus the NUL; snprintf cuts longer site texts.
    char text[49];
    site_text(*lines[i].m_site, text, sizeof text);
    scaled allocated = scale(u.m_allocated), peak = scale(u.m_peak);
    scaled instances = scale(u.m_instances), peak_instances = scale(u.m_peak_instances);
    fprintf(stderr, "%-48s %10lu%10lu%c:%4.1f%%%9lu%c%10lu:%4.1f%%%10lu%c%10lu%c\n", text,
            (unsigned long)u.m_element_size, allocated.m_value, allocated.m_letter,
            percent(u.m_allocated, total_allocated), peak.m_value, peak.m_letter, (unsigned long)u.m_times,
            percent(u.m_times, total_times), instances.m_value, instances.m_letter, peak_instances.m_value,
            peak_instances.m_letter);
  }
  rule();
  header(title);
  rule();
  // The totals line has no peak columns, since peaks of different sites are not added.
  scaled allocated = scale(total_allocated), times = scale(total_times), instances = scale(total_instances);
  fprintf(stderr, "%s%64lu%c%25lu%c%16lu%c\n", "Total", allocated.m_value, allocated.m_letter, times.m_value,
          times.m_letter, instances.m_value, instances.m_letter);
  rule();
  fputc('\n', stderr);
}

static mem_usage_registry *vec_registry;
static mem_usage_registry *hash_table_registry;

static void delete_vec_registry(void)
{
  delete vec_registry;
  vec_registry = nullptr;
}

static void delete_hash_table_registry(void)
{
  delete hash_table_registry;
  hash_table_registry = nullptr;
}

// Made before main, gone after exit.
static const bool vec_registry_made = [] {
  vec_registry = new mem_usage_registry(VEC_ORIGIN);
  atexit(delete_vec_registry);
  return true;
}();

mem_usage_registry &vec_mem_registry()
{
  // No null check: relies on the initializer of vec_registry_made having run.
  return *vec_registry;
}

mem_usage_registry &hash_table_mem_registry()
{
  // Created once; the atexit handler is registered together with it, so only once.
  if (!hash_table_registry) {
    hash_table_registry = new mem_usage_registry(HASH_TABLE_ORIGIN);
    atexit(delete_hash_table_registry);
  }
  return *hash_table_registry;
}
