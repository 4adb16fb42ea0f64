/*
 * Turns a command line given as text into argv and decodes it under the driver option class. It
 * then passes the records to the language module's lang_specific_driver and spells every canonical
 * word of the resulting entries back as one blank-separated string.
 */
#include "support/lang_module.h"

#include "util/argv.h"
#include "vorq/driver-lang.h"
#include "vorq/options.h"

#include <cstdlib>

lang_rewrite rewrite_command_line(const char *program, const char *args)
{
  // Sets up the option obstack only once per test program.
  static bool obstack_ready = false;
  if (!obstack_ready)
    setup_option_obstack();
  obstack_ready = true;
  std::string line = std::string(program) + " " + args;
  char **argv = argv_build(line.c_str());
  parsed_option *options;
  unsigned count;
  decode_all_cmdline_options((unsigned)argv_count(argv), (const char **)argv, OPTION_CLASS_DRIVER,
                             &options, &count);
  parsed_option *before = options;
  uint32_t n = count;
  int added = 0;
  lang_specific_driver(&options, &n, &added);
  std::string out;
  for (uint32_t i = 0; i < n; i++)
    for (size_t w = 0; w < options[i].canonical_count; w++) {
      if (!out.empty())
        out += ' ';
      out += options[i].canonical_form[w];
    }
  // A changed pointer means the module handed back an array of its own. In that case both arrays
  // are freed.
  bool replaced = options != before;
  if (replaced)
    free(options);
  free(before);
  argv_free(argv);
  return {out, added, replaced};
}
