// The SARIF output formats: installation, writing of the log, and the
// internal-error hook that writes the log before the process ends.
#include "vorq/diagnostic-format-sarif.h"

#include <cstdlib>

#include "util/alloc.h"
#include "util/check.h"
#include "vorq/diagnostic-format-json.h"

// The writer is cleared only while it is still this builder's, because another format may have
// installed its own writer since, and that one must stay; leaving ours in place would leave the
// printer pointing into the destroyed builder.
sarif_output_format::~sarif_output_format()
{
  // The printer outlives the format when another format replaces it.
  pp_printer *pp = m_context.m_printer;
  if (pp && pp->m_token_writer == &m_builder.get_token_writer())
    pp->m_token_writer = nullptr;
}

sarif_file_format::sarif_file_format(diag_context &context, line_map_set *line_maps,
                                     const char *main_input_name, bool formatted,
                                     const char *base_name)
    : sarif_output_format(context, line_maps, main_input_name, formatted),
      m_base_name(base_name ? strdup_or_die(base_name) : nullptr)
{
}

sarif_file_format::~sarif_file_format()
{
  // The log is written only here, at destruction, so it holds every report of the run. With base
  // "out" the file is "out.sarif"; with no base it is "vorq.sarif".
  FILE *out = open_structured_output(&m_context, m_base_name, ".sarif", "vorq");
  // The base name is freed before the early return below, so a failed open does not leak it;
  // open_structured_output has already reported the lost output.
  free(m_base_name);
  m_base_name = nullptr;
  if (!out)
    return;
  m_builder.flush_to_file(out);
  fclose(out);
}

static void install_sarif_format(diag_context *context, sarif_output_format *format)
{
  // The token writer is set before the format is installed, so every message formatted from then
  // on has its tokens written in SARIF's form by this builder.
  context->m_printer->m_token_writer = &format->builder().get_token_writer();
  install_structured_format(context, format);
}

void diagnostic_output_format_init_sarif_stderr(diag_context *context, line_map_set *line_maps,
                                                const char *main_input_name, bool formatted)
{
  // Standard error is just the stream case; owns_stderr_p then returns true, because the stream
  // format compares its stream with stderr.
  diagnostic_output_format_init_sarif_stream(context, line_maps, main_input_name, formatted,
                                             stderr);
}

void diagnostic_output_format_init_sarif_file(diag_context *context, line_map_set *line_maps,
                                              const char *main_input_name, bool formatted,
                                              const char *base_name)
{
  // The file format and the stream format both assert the line maps, so the stderr path, which
  // goes through the stream one, is checked too.
  VQ_ASSERT(line_maps);
  install_sarif_format(
      context, new sarif_file_format(*context, line_maps, main_input_name, formatted, base_name));
}

void diagnostic_output_format_init_sarif_stream(diag_context *context, line_map_set *line_maps,
                                                const char *main_input_name, bool formatted,
                                                FILE *stream)
{
  VQ_ASSERT(line_maps);
  install_sarif_format(
      context, new sarif_stream_format(*context, line_maps, main_input_name, formatted, stream));
}
