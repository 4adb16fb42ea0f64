// A tree of JSON values, built in memory by the JSON and SARIF output formats
// and written through a pretty-printer, compact on one line or formatted with
// one item per line. Objects keep their keys in insertion order.
#pragma once

#include <cstddef>
#include <cstdio>

#include "vorq/hash-map.h"
#include "vorq/vec.h"

class pp_printer;

namespace json {

enum kind {
  JSON_OBJECT = 0,
  JSON_ARRAY = 1,
  JSON_INTEGER = 2,
  JSON_DOUBLE = 3,
  JSON_STRING = 4,
  JSON_LITERAL_TRUE = 5,
  JSON_LITERAL_FALSE = 6,
  JSON_LITERAL_NULL = 7
};

// Every node is owned by one parent, or by the code that built the root.
class node {
 public:
  node() = default;
  node(const node &) = delete;
  node &operator=(const node &) = delete;
  virtual ~node() {}
  virtual kind get_kind() const = 0;
  // Writes the value; formatted output uses and restores the printer's indent.
  virtual void print(pp_printer *pp, bool formatted) const = 0;

  void write_to_stream(FILE *out, bool formatted) const;
  void write_to_stderr() const;
};

class object_node : public node {
 public:
  object_node() : m_map(13) {}
  ~object_node() override;
  kind get_kind() const override { return JSON_OBJECT; }
  void print(pp_printer *pp, bool formatted) const override;

  // Takes ownership of the value. A present key keeps its place and gets the
  // new value; a new key is copied and goes last.
  void set(const char *key, node *value);
  node *get(const char *key) const;
  unsigned get_key_count() const { return m_keys.length(); }

  void set_string_value(const char *key, const char *text);
  void set_integer_value(const char *key, long value);
  void set_float_value(const char *key, double value);
  void set_bool_value(const char *key, bool value);

 private:
  mutable hash_map<const char *, node *> m_map;
  mutable vec<const char *> m_keys;
};

class array_node : public node {
 public:
  ~array_node() override;
  kind get_kind() const override { return JSON_ARRAY; }
  void print(pp_printer *pp, bool formatted) const override;

  void append(node *value);
  void append_string(const char *text);
  unsigned length() const { return m_elements.length(); }
  node *get(unsigned index) const { return m_elements[index]; }

 private:
  mutable vec<node *> m_elements;
};

class integer_node : public node {
 public:
  explicit integer_node(long value) : m_value(value) {}
  kind get_kind() const override { return JSON_INTEGER; }
  void print(pp_printer *pp, bool formatted) const override;
  long get() const { return m_value; }

 private:
  long m_value;
};

class float_node : public node {
 public:
  explicit float_node(double value) : m_value(value) {}
  kind get_kind() const override { return JSON_DOUBLE; }
  void print(pp_printer *pp, bool formatted) const override;
  double get() const { return m_value; }

 private:
  double m_value;
};

// Bytes, which may include NUL.
class string : public node {
 public:
  explicit string(const char *text);
  string(const char *bytes, size_t length);
  ~string() override;
  kind get_kind() const override { return JSON_STRING; }
  void print(pp_printer *pp, bool formatted) const override;
  const char *get_string() const { return m_bytes; }
  size_t get_length() const { return m_length; }

 private:
  char *m_bytes;
  size_t m_length;
};

class literal_node : public node {
 public:
  explicit literal_node(kind k) : m_kind(k) {}
  explicit literal_node(bool value) : m_kind(value ? JSON_LITERAL_TRUE : JSON_LITERAL_FALSE) {}
  kind get_kind() const override { return m_kind; }
  void print(pp_printer *pp, bool formatted) const override;

 private:
  kind m_kind;
};

}  // namespace json
