// Between a driver and the programs it starts: the quoted notation of option
// lists handed over in the environment (written by the driver, read back by
// its children), and the client of make's job token server announced in
// MAKEFLAGS.
#pragma once

#include "util/obstack.h"

// Appends PREFIX and WORD as one word in the exported notation: between
// single quotes, each single quote inside written as '\''.
void append_quoted_word(obstack *out, const char *word, const char *prefix = "");

// Appends a pointer to each word of the quoted LIST, then a null pointer, to
// POINTERS and sets *COUNT to the number of words. The words live in one
// private copy of the text. A list that ends inside a word is fatal.
void parse_exported_switch_options(const char *list, obstack *pointers, int *count);
// Appends " '-Xassembler' " and the word, quoted, for every word of LIST.
void prepend_assembler_words(const char *list, obstack *text);

class jobserver_client {
public:
  // Reads the announcement from MAKEFLAGS.
  jobserver_client();
  ~jobserver_client();
  jobserver_client(const jobserver_client &) = delete;
  jobserver_client &operator=(const jobserver_client &) = delete;

  void open_connection();
  void disconnect();
  // True when a token came, false when none is free now.
  bool get_token();
  void return_token();

  // Why the jobserver cannot be used; empty when it can. Owned.
  char *error_text;
  // "MAKEFLAGS=" and the flags without the unusable jobserver word; empty
  // unless the announced descriptors are unusable. Owned.
  char *makeflags_without_auth;
  int read_fd;
  int write_fd;
  char *fifo_path;  // owned; empty for the descriptor form
  int fifo_fd;
  bool active;
  bool connected;
};
