// Growable arrays used throughout the program: argument vectors, option
// lists, diagnostic paths, SARIF object lists, printer chunks.
//
// Every form shares one storage block: a header (capacity, inline flag,
// length) followed by the elements.
//   vec_block<T>      the block itself, placed wherever its owner puts it;
//                     it never grows.
//   vec<T>            a handle: one pointer to a heap block, or null. Copies
//                     share the block; release it with discard_storage.
//   inline_vec<T, N>  a handle that starts on N elements of inline storage
//                     and moves to the heap when it outgrows them.
//   owning_vec<T>     a handle of T * that deletes its elements when it dies.
// Elements are moved bit for bit, so they must be trivially copyable.
// Every precondition is a fatal internal check naming the operation.
#pragma once

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "util/alloc.h"
#include "util/check.h"
#include "util/sort.h"

// Capacity after growing from `alloc` elements to hold at least `desired`:
// 4 from nothing, doubling below 16, then half as much again.
unsigned calculate_allocation_1(unsigned alloc, unsigned desired);

struct vec_prefix {
  unsigned m_alloc : 31;
  // Inline storage of an enclosing object: never freed nor resized.
  unsigned m_using_inline : 1;
  unsigned m_num;
};

template <typename T>
struct vec_block {
  static_assert(std::is_trivially_copyable_v<T>, "vec elements are moved bit for bit");

  static constexpr size_t elems_offset = (sizeof(vec_prefix) + alignof(T) - 1) / alignof(T) * alignof(T);
  static constexpr size_t alignment = alignof(T) > alignof(vec_prefix) ? alignof(T) : alignof(vec_prefix);
  // Bytes taken by a block of `alloc` elements.
  static constexpr size_t embedded_size(unsigned alloc) { return elems_offset + (size_t)alloc * sizeof(T); }

  void embedded_init(unsigned alloc, unsigned num = 0, bool inline_storage = false)
  {
    m_prefix.m_alloc = alloc;
    m_prefix.m_using_inline = inline_storage;
    m_prefix.m_num = num;
  }

  unsigned allocated() const { return m_prefix.m_alloc; }
  unsigned length() const { return m_prefix.m_num; }
  bool is_empty() const { return m_prefix.m_num == 0; }
  bool using_inline_storage() const { return m_prefix.m_using_inline; }
  // Room for n more elements.
  bool space(unsigned n) const { return m_prefix.m_alloc - m_prefix.m_num >= n; }

  T *address() { return reinterpret_cast<T *>(reinterpret_cast<char *>(this) + elems_offset); }
  const T *address() const
  {
    return reinterpret_cast<const T *>(reinterpret_cast<const char *>(this) + elems_offset);
  }
  T *begin() { return address(); }
  T *end() { return address() + length(); }
  const T *begin() const { return address(); }
  const T *end() const { return address() + length(); }

  T &operator[](unsigned ix)
  {
    VQ_ASSERT_IN(ix < length(), "operator[]");
    return address()[ix];
  }
  const T &operator[](unsigned ix) const
  {
    VQ_ASSERT_IN(ix < length(), "operator[]");
    return address()[ix];
  }

  T &last()
  {
    VQ_ASSERT_IN(length() > 0, "last");
    return address()[length() - 1];
  }

  T *quick_push(const T &obj)
  {
    VQ_ASSERT_IN(space(1), "quick_push");
    T *slot = &address()[m_prefix.m_num++];
    *slot = obj;
    return slot;
  }

  T pop()
  {
    VQ_ASSERT_IN(length() > 0, "pop");
    return address()[--m_prefix.m_num];
  }

  void truncate(unsigned size)
  {
    VQ_ASSERT_IN(size <= length(), "truncate");
    m_prefix.m_num = size;
  }

  // Sets the length; the elements beyond the old length are not initialised.
  void quick_grow(unsigned len)
  {
    VQ_ASSERT_IN(len <= allocated(), "quick_grow");
    m_prefix.m_num = len;
  }

  void quick_insert(unsigned ix, const T &obj)
  {
    VQ_ASSERT_IN(length() < allocated() && ix <= length(), "quick_insert");
    T *slot = &address()[ix];
    memmove(slot + 1, slot, (length() - ix) * sizeof(T));
    *slot = obj;
    m_prefix.m_num++;
  }

  // Removes element ix, keeping the order of the others.
  void ordered_remove(unsigned ix)
  {
    VQ_ASSERT_IN(ix < length(), "ordered_remove");
    T *slot = &address()[ix];
    memmove(slot, slot + 1, (--m_prefix.m_num - ix) * sizeof(T));
  }

  // Removes element ix by moving the last element into its place.
  void unordered_remove(unsigned ix)
  {
    VQ_ASSERT_IN(ix < length(), "unordered_remove");
    address()[ix] = address()[--m_prefix.m_num];
  }

  // Removes `count` elements from ix on, keeping the order of the others.
  void block_remove(unsigned ix, unsigned count)
  {
    VQ_ASSERT_IN((size_t)ix + count <= length(), "block_remove");
    T *slot = &address()[ix];
    m_prefix.m_num -= count;
    memmove(slot, slot + count, (length() - ix) * sizeof(T));
  }

  // Removes the elements of [from, to) for which pred(element) holds,
  // keeping the order of the rest.
  template <typename Pred>
  void ordered_remove_if(unsigned from, unsigned to, Pred pred)
  {
    VQ_ASSERT_IN(from <= to && to <= length(), "ordered_remove_if");
    T *elems = address();
    unsigned write = from;
    for (unsigned read = from; read < to; read++)
      if (!pred(elems[read]))
        elems[write++] = elems[read];
    unsigned removed = to - write;
    memmove(elems + write, elems + to, (length() - to) * sizeof(T));
    m_prefix.m_num -= removed;
  }
  template <typename Pred>
  void ordered_remove_if(Pred pred)
  {
    ordered_remove_if(0, length(), pred);
  }

  void reverse()
  {
    T *elems = address();
    for (unsigned i = 0, j = length(); i + 1 < j; i++, j--) {
      T tmp = elems[i];
      elems[i] = elems[j - 1];
      elems[j - 1] = tmp;
    }
  }

  void qsort(sort_cmp_fn cmp) { merge_qsort(address(), length(), sizeof(T), cmp); }

  vec_prefix m_prefix;
};

template <typename T>
class vec {
public:
  unsigned allocated() const { return m_block ? m_block->allocated() : 0; }
  unsigned length() const { return m_block ? m_block->length() : 0; }
  bool is_empty() const { return length() == 0; }
  bool space(unsigned n) const { return m_block ? m_block->space(n) : n == 0; }
  bool using_inline_storage() const { return m_block && m_block->using_inline_storage(); }
  T *address() { return m_block ? m_block->address() : nullptr; }
  T *begin() { return address(); }
  T *end() { return address() + length(); }

  const T *address() const { return m_block ? static_cast<const vec_block<T> *>(m_block)->address() : nullptr; }
  const T *begin() const { return address(); }
  const T *end() const { return address() + length(); }

  T &operator[](unsigned ix) { return block_for(ix < length(), "operator[]")[ix]; }
  const T &operator[](unsigned ix) const
  {
    VQ_ASSERT_IN(ix < length(), "operator[]");
    return address()[ix];
  }
  T &last() { return block_for(!is_empty(), "last").last(); }
  T pop() { return block_for(!is_empty(), "pop").pop(); }
  T *quick_push(const T &obj) { return block_for(space(1), "quick_push").quick_push(obj); }
  void quick_insert(unsigned ix, const T &obj) { block_for(space(1), "quick_insert").quick_insert(ix, obj); }
  void ordered_remove(unsigned ix) { block_for(ix < length(), "ordered_remove").ordered_remove(ix); }
  void unordered_remove(unsigned ix) { block_for(ix < length(), "unordered_remove").unordered_remove(ix); }

  void truncate(unsigned size)
  {
    VQ_ASSERT_IN(size <= length(), "truncate");
    if (m_block)
      m_block->truncate(size);
  }

  void quick_grow(unsigned len)
  {
    VQ_ASSERT_IN(len <= allocated(), "quick_grow");
    if (m_block)
      m_block->quick_grow(len);
  }

  void block_remove(unsigned ix, unsigned count)
  {
    VQ_ASSERT_IN((size_t)ix + count <= length(), "block_remove");
    if (m_block)
      m_block->block_remove(ix, count);
  }

  template <typename Pred>
  void ordered_remove_if(Pred pred)
  {
    if (m_block)
      m_block->ordered_remove_if(pred);
  }
  template <typename Pred>
  void ordered_remove_if(unsigned from, unsigned to, Pred pred)
  {
    VQ_ASSERT_IN(from <= to && to <= length(), "ordered_remove_if");
    if (m_block)
      m_block->ordered_remove_if(from, to, pred);
  }

  void reverse()
  {
    if (m_block)
      m_block->reverse();
  }

  void qsort(sort_cmp_fn cmp)
  {
    if (m_block)
      m_block->qsort(cmp);
  }

  // Makes room for n more elements; with `exact` no spare room is added.
  // Returns whether the storage moved.
  bool reserve(unsigned n, bool exact = false)
  {
    if (space(n))
      return false;
    unsigned len = length();
    unsigned long want = (unsigned long)len + n;
    unsigned long alloc;
    if (exact)
      alloc = want;
    else if (!m_block)
      alloc = n > 4 ? n : 4;
    else if (m_block->using_inline_storage())
      alloc = want > 4 ? want : 4;
    else
      alloc = calculate_allocation_1(m_block->allocated(), (unsigned)want);
    // The capacity field holds 31 bits.
    VQ_ASSERT_IN(alloc != 0 && want <= 0x7fffffffUL && alloc <= 0x7fffffffUL, "reserve");
    size_t bytes = vec_block<T>::embedded_size((unsigned)alloc);
    if (m_block && m_block->using_inline_storage()) {
      vec_block<T> *heap = static_cast<vec_block<T> *>(alloc_or_die(bytes));
      memcpy(heap->address(), m_block->address(), len * sizeof(T));
      m_block = heap;
    } else {
      m_block = static_cast<vec_block<T> *>(realloc_or_die(m_block, bytes));
    }
    m_block->embedded_init((unsigned)alloc, len);
    return true;
  }

  T *safe_push(const T &obj)
  {
    reserve(1);
    return quick_push(obj);
  }

  void safe_insert(unsigned ix, const T &obj)
  {
    reserve(1);
    quick_insert(ix, obj);
  }

  // Appends copies of the n elements at `items`, which must lie outside this
  // vector's storage; returns where the first of them went.
  T *safe_append(const T *items, unsigned n)
  {
    reserve(n);
    if (n == 0)
      return end();
    T *slot = address() + length();
    memcpy((void *)slot, items, n * sizeof(T));
    m_block->quick_grow(length() + n);
    return slot;
  }

  // Grows the length to `len`; the new elements are not initialised.
  void safe_grow(unsigned len, bool exact = false)
  {
    VQ_ASSERT_IN(len >= length(), "safe_grow");
    reserve(len - length(), exact);
    quick_grow(len);
  }

  // Grows the length to `len` with zero-filled new elements.
  void safe_grow_cleared(unsigned len, bool exact = false)
  {
    unsigned old_len = length();
    safe_grow(len, exact);
    if (len > old_len)
      memset((void *)(address() + old_len), 0, (len - old_len) * sizeof(T));
  }

  // Frees a heap block; inline storage only forgets its elements.
  void discard_storage()
  {
    if (!m_block)
      return;
    if (m_block->using_inline_storage()) {
      m_block->truncate(0);
      return;
    }
    free(m_block);
    m_block = nullptr;
  }

protected:
  vec_block<T> &block_for(bool precondition, const char *operation)
  {
    VQ_ASSERT_IN(precondition, operation);
    return *m_block;
  }

  vec_block<T> *m_block = nullptr;
};

// The characters of `text` as a NUL-terminated string the caller frees;
// `text` is left empty.
char *release_as_string(vec<char> &text);

template <typename T, unsigned N = 0>
class inline_vec : public vec<T> {
public:
  inline_vec()
  {
    if constexpr (N > 0) {
      vec_block<T> *block = reinterpret_cast<vec_block<T> *>(m_storage);
      block->embedded_init(N, 0, true);
      this->m_block = block;
    }
  }
  ~inline_vec()
  {
    // Only a block that outgrew the inline storage goes back to the heap;
    // testing the address here shows the compiler that the inline storage
    // never reaches free.
    if (this->m_block != reinterpret_cast<vec_block<T> *>(m_storage))
      this->discard_storage();
  }
  inline_vec(const inline_vec &) = delete;
  inline_vec &operator=(const inline_vec &) = delete;

private:
  alignas(vec_block<T>::alignment) unsigned char m_storage[vec_block<T>::embedded_size(N > 0 ? N : 1)];
};

template <typename T>
class owning_vec : public vec<T *> {
public:
  owning_vec() = default;
  ~owning_vec()
  {
    for (T *elem : *this)
      delete elem;
    this->discard_storage();
  }
  owning_vec(const owning_vec &) = delete;
  owning_vec &operator=(const owning_vec &) = delete;
};
