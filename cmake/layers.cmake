# The source files of each layer library. A module belongs to the lowest layer
# whose libraries give it everything it calls; where a lower layer must reach
# up, it calls a hook the upper layer installs.

# Foundation: allocation, strings, paths, obstacks, tables, processes.
set(VORQ_UTIL_SOURCES
  util/alloc.cc util/argv.cc util/block-pool.cc util/check.cc util/filenames.cc
  util/hash-functions.cc util/hash-primes.cc util/host-exe-path.cc util/md5.cc
  util/obstack.cc util/pex-posix.cc util/pex.cc util/probe-table.cc
  util/regex-compile.cc util/regex-match.cc util/regex.cc util/relative-prefix.cc
  util/sbitmap.cc util/sort.cc util/splay-tree.cc util/stderr-hold.cc util/system.cc util/temp-file.cc
  util/vqgc.cc)

# The preprocessor library with the line maps: a component of its own on the
# foundation. Where it needs a client's answer (how a location is expanded
# for a report), the client installs a hook.
set(VORQ_PP_SOURCES
  libvqpp/bidi.cc libvqpp/buffers.cc libvqpp/builtins.cc libvqpp/charset.cc libvqpp/directives.cc libvqpp/directives-define.cc libvqpp/macro-def.cc libvqpp/expr.cc libvqpp/files.cc
  libvqpp/fallthrough.cc libvqpp/identifiers.cc libvqpp/lex.cc libvqpp/line-map.cc libvqpp/line-map-dump.cc libvqpp/line-scan.cc libvqpp/literals.cc
  libvqpp/reader.cc libvqpp/reader-reports.cc libvqpp/rich-location.cc libvqpp/spell.cc libvqpp/symtab.cc
  libvqpp/macro-expand.cc libvqpp/numbers.cc libvqpp/pragmas.cc libvqpp/token-stream.cc libvqpp/ucn.cc
  libvqpp/unicode-names.cc
  libvqpp/directives-only.cc libvqpp/traditional.cc
  libvqpp/widths.cc
  libvqpp/mkdeps.cc libvqpp/directives-files.cc libvqpp/embed.cc)

# The backtrace reader and, beside it, the demangler: a component of its own
# on the foundation.
set(VORQ_BACKTRACE_SOURCES
  backtrace/backtrace.cc backtrace/crc32.cc backtrace/file-view.cc backtrace/inflate.cc
  backtrace/memory.cc backtrace/sort.cc backtrace/xz.cc backtrace/zstd.cc
  backtrace/debug-files.cc backtrace/dwarf-lines.cc backtrace/dwarf-lookup.cc
  backtrace/dwarf-read.cc backtrace/dwarf-units.cc backtrace/elf.cc backtrace/exe-path.cc
  backtrace/demangle.cc backtrace/demangle-components.cc backtrace/demangle-names.cc
  backtrace/demangle-types.cc backtrace/demangle-print.cc backtrace/demangle-declarators.cc
  backtrace/demangle-expressions.cc)

# Support: containers, pretty-printer, JSON, source input and its cache,
# colours and URL formats of terminals, text art.
set(VORQ_SUPPORT_SOURCES
  vorq/vec.cc vorq/hash-table.cc vorq/mem-stats.cc vorq/spellcheck.cc
  vorq/pretty-print.cc vorq/pretty-print-format.cc vorq/pretty-print-location.cc
  vorq/json.cc vorq/input.cc vorq/source-file-cache.cc vorq/edit-context.cc
  vorq/string-locations.cc
  vorq/input-dump.cc
  vorq/diagnostic-color.cc vorq/diagnostic-url.cc
  vorq/text-art/box-drawing.cc vorq/text-art/canvas.cc vorq/text-art/style.cc
  vorq/text-art/styled-string.cc vorq/text-art/theme.cc vorq/text-art/table.cc
  vorq/text-art/widget.cc vorq/text-art/tree-widget.cc vorq/text-art/ruler.cc)

# Diagnostics: the context, its kinds and classification, the output formats.
set(VORQ_DIAGNOSTICS_SOURCES
  vorq/diagnostic.cc vorq/diagnostic-text.cc vorq/diagnostic-path.cc vorq/diagnostic-path-print.cc
  vorq/diagnostic-format-json.cc vorq/diagnostic-format-sarif.cc vorq/sarif-log.cc
  vorq/sarif-results.cc vorq/sarif-locations.cc
  vorq/diagnostic-show-locus.cc vorq/quote-rows.cc vorq/quote-fixits.cc
  vorq/source-display-policy.cc)

# Options: the option table (generated, added below), decoding, handling,
# help, suggestions, URLs; and the target's option hooks.
set(VORQ_OPTIONS_SOURCES
  vorq/opts-common.cc vorq/opts-debug.cc vorq/opts-errors.cc vorq/opts-finish.cc
  vorq/opts-global.cc vorq/opts-handle.cc vorq/opts-help.cc vorq/opts-implied.cc
  vorq/opts-init.cc vorq/opts-levels.cc vorq/opts-parsers.cc vorq/opts-state.cc
  vorq/opts-suggest.cc vorq/opts-table.cc vorq/opts-urls.cc
  vorq/common/config/aarch64/aarch64-common.cc vorq/common/config/aarch64/aarch64-isa.cc)

# Driver: the run, the specs and the compiler table, command line, search
# paths, temporary files, children; host-processor detection. The language
# modules are compiled into each program (below), not into this library.
set(VORQ_DRIVER_SOURCES
  vorq/driver.cc vorq/driver-run.cc vorq/driver-cmdline.cc
  vorq/driver-options.cc vorq/driver-paths.cc vorq/driver-env.cc vorq/driver-exec.cc
  vorq/driver-info.cc vorq/driver-steps.cc vorq/driver-temp.cc vorq/env-manager.cc
  vorq/crash-report.cc vorq/jobserver.cc vorq/multilib.cc vorq/compiler-table.cc
  vorq/spec-list.cc vorq/spec-file.cc vorq/spec-interp.cc vorq/spec-conditional.cc
  vorq/spec-functions.cc vorq/spec-self.cc vorq/switch-index.cc
  vorq/config/aarch64/driver-aarch64.cc vorq/config/aarch64/host-cpuinfo.cc)

# A layer library: its sources with the product's flags.
function(vorq_layer target)
  list(TRANSFORM ARGN PREPEND ${PROJECT_SOURCE_DIR}/ REGEX "^[^/]" OUTPUT_VARIABLE _srcs)
  add_library(${target} STATIC ${_srcs})
  vorq_flags(${target})
endfunction()
