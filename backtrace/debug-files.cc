/*
 * Finds and opens separate debug files, and decodes compressed debug sections for the ELF reader.
 * A debug file is found by build-id under BUILD_ID_DIR, or by a debug-link name searched next to
 * the executable's link-resolved path, in its .debug folder and under SYSTEM_DEBUG_DIR; a debug
 * link's CRC can be checked against the whole file. Every path and buffer comes from bt_alloc and
 * goes back to bt_free with the same size, so each allocation's size travels with it.
 * bt_map_debug_sections gives each present section its bytes, which bt_decompress_debug_sections
 * then reads to replace compressed sections with decoded buffers.
 */
#include "backtrace/debug-files.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "backtrace/crc32.h"
#include "backtrace/file-view.h"
#include "backtrace/inflate.h"
#include "backtrace/memory.h"
#include "backtrace/xz.h"
#include "backtrace/zstd.h"

namespace {

// Reads in host byte order through memcpy, so note and section bytes need no alignment.
uint32_t read_u32(const unsigned char *p)
{
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

uint64_t read_u64(const unsigned char *p)
{
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

// Both folders end in '/', and their lengths are taken as sizeof minus the NUL, so paths are
// joined by plain copying.
const char BUILD_ID_DIR[] = "/usr/lib/debug/.build-id/";
const char SYSTEM_DEBUG_DIR[] = "/usr/lib/debug/";

}  // namespace

// Accepts only a note at least 16 bytes long whose header words and 4-byte name match, and whose
// descriptor ends exactly at the end of the note; the descriptor starts at byte 16 and runs
// desc_size bytes.
int bt_build_id_from_note(const unsigned char *note, uint64_t size, const unsigned char **id,
                          size_t *id_size)
{
  if (size < 16)
    return 0;
  uint32_t name_size = read_u32(note), desc_size = read_u32(note + 4), type = read_u32(note + 8);
  if (name_size != 4 || type != 3 || memcmp(note + 12, "XEL", 4) != 0 ||
      size > 16 + uint64_t(desc_size) || desc_size > size - 16)
    return 0;
  *id = note + 16;
  *id_size = desc_size;
  return 1;
}

// For the three id bytes ab cd ef, len is 25 for the folder, 6 hex digits, 1 slash and 7 for
// ".debug" with its NUL: 39 in all, matching the 38 characters written plus the NUL. *path_size
// keeps it for bt_free.
char *bt_build_id_path(bt_state *state, const unsigned char *id, size_t id_size,
                       bt_error_fn error_fn, void *data, size_t *path_size)
{
  static const char hex[] = "0123456789abcdef";
  size_t len = sizeof BUILD_ID_DIR - 1 + 2 * id_size + 1 + sizeof ".debug";
  char *path = static_cast<char *>(bt_alloc(state, len, error_fn, data));
  if (!path)
    return nullptr;
  char *p = path;
  memcpy(p, BUILD_ID_DIR, sizeof BUILD_ID_DIR - 1);
  p += sizeof BUILD_ID_DIR - 1;
  for (size_t i = 0; i < id_size; i++) {
    *p++ = hex[id[i] >> 4];
    *p++ = hex[id[i] & 15];
    // The slash after the first byte's two digits splits the id into a subfolder and a file name.
    if (i == 0)
      *p++ = '/';
  }
  memcpy(p, ".debug", sizeof ".debug");
  *path_size = len;
  return path;
}

// Returns the descriptor or -1; the built path is freed whether or not the file opened.
int bt_open_build_id_file(bt_state *state, const unsigned char *id, size_t id_size,
                          bt_error_fn error_fn, void *data)
{
  size_t len;
  char *path = bt_build_id_path(state, id, id_size, error_fn, data, &len);
  if (!path)
    return -1;
  int does_not_exist;
  int descriptor = bt_open_file(path, error_fn, data, &does_not_exist);
  bt_free(state, path, len, error_fn, data);
  return descriptor;
}

int bt_debuglink_crc(const unsigned char *section, uint64_t size, uint32_t *crc)
{
  const void *nul = memchr(section, 0, size);
  if (!nul)
    return 0;
  // The CRC follows the name's NUL, aligned to 4.
  uint64_t name_len = static_cast<const unsigned char *>(nul) - section;
  // For the name "exe.debug", name_len is 9 and the CRC sits at (9 + 1 + 3) & ~3 = 12, so the
  // section needs at least 16 bytes. A section with no NUL has no CRC.
  uint64_t at = (name_len + 1 + 3) & ~uint64_t(3);
  // The two checks are kept apart so that at + 4 cannot wrap around.
  if (at > size || size - at < 4)
    return 0;
  *crc = read_u32(section + at);
  return 1;
}

int bt_check_debuglink_crc(bt_state *state, int descriptor, uint32_t expected, bt_error_fn error_fn,
                           void *data)
{
  // An expected CRC of 0 skips the check entirely, so a stored CRC of zero always passes.
  if (expected == 0)
    return 1;
  struct stat st;
  if (fstat(descriptor, &st) < 0) {
    error_fn(data, "fstat", errno);
    return 0;
  }
  // An empty file is not mapped; its CRC is that of no bytes.
  uint32_t crc = bt_crc32(nullptr, 0);
  if (st.st_size > 0) {
    bt_view view;
    if (!bt_map_view(state, descriptor, 0, uint64_t(st.st_size), error_fn, data, &view))
      return 0;
    // The whole file is mapped at once and unmapped right after hashing.
    crc = bt_crc32(view.data, size_t(st.st_size));
    bt_unmap_view(state, &view, error_fn, data);
  }
  return crc == expected;
}

// Joins prefix, dir and name into one allocation, with the name's NUL copied along with it. It
// opens that path and frees it whatever the outcome; the result is -1 when allocation or opening
// failed.
int bt_try_debug_file(bt_state *state, const char *prefix, size_t prefix_len, const char *dir,
                      size_t dir_len, const char *name, bt_error_fn error_fn, void *data)
{
  size_t name_len = strlen(name);
  size_t len = prefix_len + dir_len + name_len + 1;
  char *path = static_cast<char *>(bt_alloc(state, len, error_fn, data));
  if (!path)
    return -1;
  memcpy(path, prefix, prefix_len);
  memcpy(path + prefix_len, dir, dir_len);
  memcpy(path + prefix_len + dir_len, name, name_len + 1);
  int does_not_exist;
  int descriptor = bt_open_file(path, error_fn, data, &does_not_exist);
  bt_free(state, path, len, error_fn, data);
  return descriptor;
}

namespace {

// The path with every symbolic link resolved, allocated (size in *alloc_size),
// or the path itself (*alloc_size 0) when it is no link or cannot be read.
const char *resolve_links(bt_state *state, const char *path, bt_error_fn error_fn, void *data,
                          size_t *alloc_size)
{
  *alloc_size = 0;
  // A cycle of links is cut off like the system cuts it off.
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    // A path that is no link, or that lstat cannot reach, ends the walk with the path reached so
    // far.
    if (lstat(path, &st) < 0 || !S_ISLNK(st.st_mode))
      return path;
    size_t size = 128;
    char *buf;
    ssize_t got;
    // readlink adds no NUL and truncates silently, so the buffer doubles from 128 until the target
    // leaves at least two bytes spare. That proves nothing was cut and leaves room for the NUL.
    for (;;) {
      buf = static_cast<char *>(bt_alloc(state, size, error_fn, data));
      if (!buf)
        return path;
      got = readlink(path, buf, size);
      if (got < 0) {
        bt_free(state, buf, size, error_fn, data);
        return path;
      }
      if (size_t(got) < size - 1)
        break;
      bt_free(state, buf, size, error_fn, data);
      size *= 2;
    }
    buf[got] = '\0';
    const char *slash = strrchr(path, '/');
    char *next = buf;
    size_t next_size = size;
    // A relative target is relative to the link's folder, so "/opt/app/exe" pointing to
    // "../lib/exe" becomes "/opt/app/../lib/exe". A relative target of a path with no slash is
    // used as it stands.
    if (buf[0] != '/' && slash) {
      size_t dir_len = slash - path + 1;
      next_size = dir_len + size_t(got) + 1;
      next = static_cast<char *>(bt_alloc(state, next_size, error_fn, data));
      if (!next) {
        bt_free(state, buf, size, error_fn, data);
        return path;
      }
      memcpy(next, path, dir_len);
      memcpy(next + dir_len, buf, size_t(got) + 1);
      bt_free(state, buf, size, error_fn, data);
    }
    // The previous hop's path is freed only once the next one is ready, and only when it was
    // allocated here, never the caller's.
    if (*alloc_size)
      bt_free(state, const_cast<char *>(path), *alloc_size, error_fn, data);
    path = next;
    *alloc_size = next_size;
  }
  return path;
}

// The working directory, "/" and the first prefix_len bytes of the relative
// path, allocated (size in *alloc_size); the path itself (*alloc_size 0) when
// the working directory is not known.
const char *absolute_folder(bt_state *state, const char *path, size_t prefix_len,
                            bt_error_fn error_fn, void *data, size_t *alloc_size)
{
  *alloc_size = 0;
  // getcwd fails with ERANGE when the buffer is short, so the buffer doubles from 256 up to 65536.
  // Any other failure, or no size that fits, returns the path unchanged.
  for (size_t size = 256; size <= 65536; size *= 2) {
    char *buf = static_cast<char *>(bt_alloc(state, size, error_fn, data));
    if (!buf)
      return path;
    if (getcwd(buf, size)) {
      size_t cwd_len = strlen(buf);
      // Working directory "/work", path "bin/exe" and prefix_len 4 give "/work/bin/". A buffer too
      // short for the joined text also moves on to the next size.
      if (cwd_len + 1 + prefix_len < size) {
        buf[cwd_len] = '/';
        memcpy(buf + cwd_len + 1, path, prefix_len);
        buf[cwd_len + 1 + prefix_len] = '\0';
        *alloc_size = size;
        return buf;
      }
    } else if (errno != ERANGE) {
      bt_free(state, buf, size, error_fn, data);
      return path;
    }
    bt_free(state, buf, size, error_fn, data);
  }
  return path;
}

}  // namespace

// Tries three places in turn and returns the first descriptor opened, else -1: next to the
// resolved path, in its ".debug/" subfolder, then under SYSTEM_DEBUG_DIR followed by the resolved
// path's folder. For "/opt/app/exe" and link "exe.debug" these are "/opt/app/exe.debug",
// "/opt/app/.debug/exe.debug" and "/usr/lib/debug//opt/app/exe.debug".
int bt_find_debuglink_file(bt_state *state, const char *path, const char *link_name,
                           bt_error_fn error_fn, void *data)
{
  size_t alloc_size;
  const char *resolved = resolve_links(state, path, error_fn, data, &alloc_size);
  const char *slash = strrchr(resolved, '/');
  // prefix_len covers the folder up to and including the last '/'. It is 0 for a bare file name,
  // whose search then starts in the working directory.
  size_t prefix_len = slash ? size_t(slash - resolved + 1) : 0;
  int descriptor = bt_try_debug_file(state, resolved, prefix_len, "", 0, link_name, error_fn, data);
  if (descriptor < 0)
    descriptor =
        bt_try_debug_file(state, resolved, prefix_len, ".debug/", 7, link_name, error_fn, data);
  if (descriptor < 0) {
    // The global folder mirrors absolute folders: a relative one is taken
    // from the working directory.
    size_t dir_size = 0;
    const char *dir = resolved;
    size_t dir_len = prefix_len;
    if (resolved[0] != '/')
      dir = absolute_folder(state, resolved, prefix_len, error_fn, data, &dir_size);
    // A folder allocated by absolute_folder is NUL-terminated and already includes the prefix, so
    // its length is measured.
    if (dir_size)
      dir_len = strlen(dir);
    descriptor = bt_try_debug_file(state, SYSTEM_DEBUG_DIR, sizeof SYSTEM_DEBUG_DIR - 1, dir,
                                   dir_len, link_name, error_fn, data);
    if (dir_size)
      bt_free(state, const_cast<char *>(dir), dir_size, error_fn, data);
  }
  // resolved is freed last because every candidate path above was built from it.
  if (alloc_size)
    bt_free(state, const_cast<char *>(resolved), alloc_size, error_fn, data);
  return descriptor;
}

// ---- mapping and decoding debug sections

namespace {

// Sections are mapped one by one only when their span is at least FAR_APART and the bytes between
// them exceed GAP_ALLOWANCE; otherwise one view covers them all.
constexpr uint64_t FAR_APART = 0x20000000;
constexpr uint64_t GAP_ALLOWANCE = 65536;

// Calls f for each slot that has a size, the standard slot before the legacy one at each index.
// The flag is true for a legacy slot whose standard slot is also present.
template <class F>
void for_each_present(bt_debug_section *sections, bt_debug_section *legacy, F f)
{
  for (int i = 0; i < DW_SECT_COUNT; i++) {
    if (sections[i].size)
      f(sections[i], false);
    if (legacy[i].size)
      f(legacy[i], sections[i].size != 0);
  }
}

// Slices an in-memory image with a bounds check, or else maps a view of the file; *out points at
// the first byte of the range.
int view_of(bt_state *state, int descriptor, const unsigned char *memory, size_t memory_size,
            uint64_t offset, uint64_t size, bt_error_fn error_fn, void *data,
            const unsigned char **out)
{
  if (memory) {
    uint64_t end;
    if (!dw_add_ok(offset, size, &end) || end > memory_size) {
      error_fn(data, "out of range for in-memory file", 0);
      return 0;
    }
    *out = memory + offset;
    return 1;
  }
  bt_view view;
  if (!bt_map_view(state, descriptor, offset, size, error_fn, data, &view))
    return 0;
  *out = static_cast<const unsigned char *>(view.data);
  return 1;
}

}  // namespace

int bt_map_debug_sections(bt_state *state, int descriptor, const unsigned char *memory,
                          size_t memory_size, bt_debug_section *sections, bt_debug_section *legacy,
                          bt_error_fn error_fn, void *data)
{
  // low starts at UINT64_MAX and high at 0, so if both are unchanged no section is present and
  // nothing is mapped.
  uint64_t low = UINT64_MAX, high = 0, total = 0;
  bool overflow = false;
  for_each_present(sections, legacy, [&](bt_debug_section &s, bool) {
    uint64_t end;
    // Any overflow of a section's end or of the summed sizes makes the call fail with EOVERFLOW
    // once the scan is done.
    if (!dw_add_ok(s.offset, s.size, &end) || !dw_add_ok(total, s.size, &total))
      overflow = true;
    low = s.offset < low ? s.offset : low;
    high = end > high ? end : high;
  });
  if (low == UINT64_MAX && high == 0)
    return 1;
  if (overflow) {
    error_fn(data, "mmap", EOVERFLOW);
    return 0;
  }
  uint64_t span = high - low;
  // Sections at offsets 100 (size 50) and 300 (size 20) give low 100, high 320, span 220 and total
  // 70. The span is small, so one view is taken and their data point at base + 0 and base + 200.
  if (span >= FAR_APART && span >= total + GAP_ALLOWANCE) {
    int ok = 1;
    // Shadowed legacy slots get no view in this branch; in the single-view branch below every
    // present slot gets its data.
    for_each_present(sections, legacy, [&](bt_debug_section &s, bool shadowed) {
      if (ok && !shadowed)
        ok = view_of(state, descriptor, memory, memory_size, s.offset, s.size, error_fn, data,
                     &s.data);
    });
    return ok;
  }
  const unsigned char *base;
  if (!view_of(state, descriptor, memory, memory_size, low, span, error_fn, data, &base))
    return 0;
  for_each_present(sections, legacy,
                   [&](bt_debug_section &s, bool) { s.data = base + (s.offset - low); });
  return 1;
}

// Reads "ZLIB" followed by the decoded size as an eight-byte big-endian number, inflates the bytes
// from offset 12 and checks the trailing four bytes against the output. Returns 1 with *out_data
// null when the section is not in this form or does not decode, and 0 only when the output
// allocation failed.
int bt_unzip_legacy(bt_state *state, const unsigned char *section, size_t section_size, void *work,
                    bt_error_fn error_fn, void *data, unsigned char **out_data, size_t *out_size)
{
  *out_data = nullptr;
  *out_size = 0;
  if (section_size < 12 || memcmp(section, "ZLIB", 4) != 0)
    return 1;
  uint64_t size = 0;
  for (int i = 4; i < 12; i++)
    size = size << 8 | section[i];
  if (size > SIZE_MAX)
    return 1;
  unsigned char *out =
      static_cast<unsigned char *>(bt_alloc(state, size ? size : 1, error_fn, data));
  if (!out)
    return 0;
  // At least four compressed bytes must follow the header for the trailing check to read.
  if (section_size < 16 || !bt_inflate(section + 12, section_size - 12, work, out, size) ||
      !bt_adler32_check(section + section_size - 4, out, size)) {
    bt_free(state, out, size ? size : 1, error_fn, data);
    return 1;
  }
  *out_data = out;
  *out_size = size;
  return 1;
}

namespace {

// Decodes a section with the standard compression header into a new block;
// 1 with *out null when it does not decode, 0 when allocation failed.
int decode_standard(bt_state *state, const unsigned char *section, uint64_t size, void *work,
                    bt_error_fn error_fn, void *data, unsigned char **out, uint64_t *out_size)
{
  *out = nullptr;
  *out_size = 0;
  // The header is 24 bytes, with a type word at 0 and the decoded size at 8. Type 1 is inflated
  // and checked against its last four bytes, type 2 goes to bt_zstd_decode, and any other type is
  // left undecoded; sizes above SIZE_MAX / 2 are refused before allocating.
  if (size < 24)
    return 1;
  uint32_t type = read_u32(section);
  uint64_t full = read_u64(section + 8);
  if ((type != 1 && type != 2) || full > SIZE_MAX / 2)
    return 1;
  unsigned char *buffer =
      static_cast<unsigned char *>(bt_alloc(state, full ? full : 1, error_fn, data));
  if (!buffer)
    return 0;
  const unsigned char *in = section + 24;
  size_t in_size = size - 24;
  int ok = type == 1 ? in_size >= 4 && bt_inflate(in, in_size, work, buffer, full) &&
                           bt_adler32_check(section + size - 4, buffer, full)
                     : bt_zstd_decode(in, in_size, work, buffer, full);
  if (!ok) {
    bt_free(state, buffer, full ? full : 1, error_fn, data);
    return 1;
  }
  *out = buffer;
  *out_size = full;
  return 1;
}

}  // namespace

// Runs in two passes. The first fills each empty standard slot from its legacy counterpart when
// that decodes, clearing compressed so the second pass skips it. The second decodes every standard
// slot still flagged compressed and sets its size to 0 when it does not decode, so such sections
// read as absent. Each pass allocates its work area on first need and frees it at its end; 0 means
// an allocation failed.
int bt_decompress_debug_sections(bt_state *state, bt_debug_section *sections,
                                 bt_debug_section *legacy, bt_error_fn error_fn, void *data)
{
  void *work = nullptr;
  for (int i = 0; i < DW_SECT_COUNT; i++) {
    if (sections[i].size || !legacy[i].size)
      continue;
    if (!work && !(work = bt_alloc(state, BT_INFLATE_WORK_SIZE, error_fn, data)))
      return 0;
    unsigned char *out;
    size_t out_size;
    if (!bt_unzip_legacy(state, legacy[i].data, legacy[i].size, work, error_fn, data, &out,
                         &out_size)) {
      bt_free(state, work, BT_INFLATE_WORK_SIZE, error_fn, data);
      return 0;
    }
    if (out) {
      sections[i].data = out;
      sections[i].size = out_size;
      sections[i].compressed = 0;
    }
  }
  if (work)
    bt_free(state, work, BT_INFLATE_WORK_SIZE, error_fn, data);
  work = nullptr;
  for (int i = 0; i < DW_SECT_COUNT; i++) {
    if (!sections[i].size || !sections[i].compressed)
      continue;
    if (!work && !(work = bt_alloc(state, BT_ZSTD_WORK_SIZE, error_fn, data)))
      return 0;
    unsigned char *out;
    uint64_t out_size;
    if (!decode_standard(state, sections[i].data, sections[i].size, work, error_fn, data, &out,
                         &out_size)) {
      bt_free(state, work, BT_ZSTD_WORK_SIZE, error_fn, data);
      return 0;
    }
    sections[i].data = out;
    sections[i].size = out ? out_size : 0;
    sections[i].compressed = 0;
  }
  if (work)
    bt_free(state, work, BT_ZSTD_WORK_SIZE, error_fn, data);
  return 1;
}

// Wraps bt_unzip_legacy with a work area of its own, freed before returning; the result is that of
// bt_unzip_legacy.
int bt_decode_zlib_legacy(bt_state *state, const unsigned char *data_in, size_t size,
                          bt_error_fn error_fn, void *data, unsigned char **out_data,
                          size_t *out_size)
{
  void *work = bt_alloc(state, BT_ZSTD_WORK_SIZE, error_fn, data);
  if (!work)
    return 0;
  int ret = bt_unzip_legacy(state, data_in, size, work, error_fn, data, out_data, out_size);
  bt_free(state, work, BT_ZSTD_WORK_SIZE, error_fn, data);
  return ret;
}

// Decodes into the caller's buffer of output_size bytes; the result is that of bt_zstd_decode.
int bt_decode_zstd(bt_state *state, const unsigned char *data_in, size_t size, bt_error_fn error_fn,
                   void *data, unsigned char *output, size_t output_size)
{
  void *work = bt_alloc(state, BT_ZSTD_WORK_SIZE, error_fn, data);
  if (!work)
    return 0;
  int ret = bt_zstd_decode(data_in, size, work, output, output_size);
  bt_free(state, work, BT_ZSTD_WORK_SIZE, error_fn, data);
  return ret;
}

int bt_decode_xz(bt_state *state, const unsigned char *data_in, size_t size, bt_error_fn error_fn,
                 void *data, unsigned char **out_data, size_t *out_size)
{
  return bt_xz_decode(state, data_in, size, error_fn, data, out_data, out_size);
}
