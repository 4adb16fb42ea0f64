// Memory-usage registry: per allocation site, how many bytes and elements a
// kind of container holds, has held at its peak, and how often it allocated,
// with a report on the standard error stream. The vector registry exists for
// the whole run; nothing in the drivers records into it.
#pragma once

#include <cstddef>

#include "vorq/hash-map.h"

enum mem_alloc_origin {
  HASH_TABLE_ORIGIN,
  HASH_MAP_ORIGIN,
  HASH_SET_ORIGIN,
  VEC_ORIGIN,
  BITMAP_ORIGIN,
  VQGC_ORIGIN,
  ALLOC_POOL_ORIGIN,
};

// Where an allocation was made.
struct mem_location {
  const char *m_filename;
  const char *m_function;
  int m_line;
  mem_alloc_origin m_origin;
  bool m_collector_managed;
};

struct mem_usage {
  size_t m_allocated;  // bytes held now
  size_t m_times;      // allocations made
  size_t m_peak;       // most bytes held at once
  size_t m_instances;  // elements held now
  size_t m_peak_instances;
  size_t m_element_size;
};

// Sites compare by file text, line, function text and origin.
struct mem_location_hash {
  static hashval_t hash(const mem_location &l);
  static bool equal(const mem_location &a, const mem_location &b);
  static void remove(mem_location &) {}
  static void mark_empty(mem_location &l) { l.m_filename = nullptr; }
  static void mark_deleted(mem_location &l) { l.m_filename = reinterpret_cast<const char *>(1); }
  static bool is_empty(const mem_location &l) { return l.m_filename == nullptr; }
  static bool is_deleted(const mem_location &l) { return l.m_filename == reinterpret_cast<const char *>(1); }
  static constexpr bool empty_zero_p = true;
};

class mem_usage_registry {
public:
  explicit mem_usage_registry(mem_alloc_origin origin);
  ~mem_usage_registry();
  mem_usage_registry(const mem_usage_registry &) = delete;
  mem_usage_registry &operator=(const mem_usage_registry &) = delete;

  // Records `elements` of `element_size` bytes allocated at `site` in `block`.
  void register_overhead(const mem_location &site, const void *block, size_t elements, size_t element_size);
  // Records the release of `size` bytes (`elements` elements) of `block`;
  // with `forget` the block leaves the registry.
  void release_overhead(const void *block, size_t size, size_t elements, bool forget);
  // The usage of a site, or null when it never allocated.
  const mem_usage *usage_of(const mem_location &site);
  // The report of every site, smallest usage first.
  void dump();

private:
  struct block_record {
    mem_usage *m_usage;
    size_t m_size;
  };

  mem_alloc_origin m_origin;
  hash_map<mem_location, mem_usage *, mem_location_hash> m_sites;
  hash_map<const void *, block_record> m_blocks;
};

// The registry of vectors, made at program start and deleted at exit.
mem_usage_registry &vec_mem_registry();
// The registry of hash tables, made on first use and deleted at exit.
mem_usage_registry &hash_table_mem_registry();
