// A reader lexing a text of the test's own, and the tokens it gives written
// out compactly: "KIND'spelling'" with flags, one token after another.
#pragma once

#include "buffers.h"
#include "literals.h"
#include "reader-fixture.h"
#include "spell.h"
#include "token-stream.h"

#include <cstdio>
#include <cstdlib>
#include <string>

class lex_test : public reader_test {
protected:
  // A settled reader for `lang` reading `text` as file "t.c"; `adjust`
  // changes options before they are settled.
  template <typename F>
  preproc_reader *start(preproc_lang lang, const std::string &text, F adjust)
  {
    preproc_reader *r = make(lang);
    adjust(&r->options);
    cpp_finish_options(r);
    m_table.enter_file("t.c", 1);
    cpp_push_text_buffer(r, reinterpret_cast<const unsigned char *>(text.data()), text.size(),
                         false);
    return r;
  }
  preproc_reader *start(preproc_lang lang, const std::string &text)
  {
    return start(lang, text, [](preproc_options *) {});
  }

  // Reads the first line as a directive's rest does: the line ends the
  // input.
  static void in_directive(preproc_reader *r)
  {
    fetch_next_line(r);
    r->state.directive_mode = 1;
  }

  // One token as KIND'spelling', with " sp" for a space before and
  // " dg"/" zm"/" ft"/" op" for the digraph, zero-mark, fall-through and
  // named-operator flags.
  static std::string describe(preproc_reader *r, const preproc_token *t)
  {
    std::string text = token_kind_text(t->type, 0);
    if (token_spell_class(t->type) != SPELL_NONE) {
      unsigned char spelled[512];
      unsigned char *end = write_token_spelling(r, t, spelled, true);
      text += '\'';
      text.append(reinterpret_cast<char *>(spelled), end - spelled);
      text += '\'';
    }
    static const struct {
      uint16_t flag;
      const char *name;
    } flags[] = {{TF_SPACE_BEFORE, " sp"},
                 {TF_DIGRAPH, " dg"},
                 {TF_ZERO_MARK, " zm"},
                 {TF_AFTER_FALLTHROUGH, " ft"},
                 {TF_OPERATOR_NAME, " op"}};
    for (const auto &f : flags)
      if (t->flags & f.flag)
        text += f.name;
    return text;
  }

  // The bytes a literal's spelling interprets to, terminator included, as
  // hex pairs; "fail" when interpretation fails.
  static std::string interpreted_bytes(preproc_reader *r, const std::string &spelling,
                                       cpp_ttype kind)
  {
    cpp_string from = {spelling.size(), reinterpret_cast<const unsigned char *>(spelling.data())};
    cpp_string to = {};
    if (!interpret_string(r, &from, 1, &to, kind))
      return "fail";
    std::string hex;
    for (size_t i = 0; i < to.len; i++) {
      char pair[4];
      snprintf(pair, sizeof pair, "%02x ", to.text[i]);
      hex += pair;
    }
    free(const_cast<unsigned char *>(to.text));
    return hex;
  }

  // Every token up to the end of input, separated by " | ".
  std::string lex_all(preproc_reader *r)
  {
    std::string all;
    for (int i = 0; i < 1000; i++) {
      const preproc_token *t = _cpp_lex_token(r);
      if (t->type == CPP_EOF)
        break;
      if (!all.empty())
        all += " | ";
      all += describe(r, t);
    }
    return all;
  }
};
