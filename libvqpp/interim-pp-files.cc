// A stand-in until the real module lands: the reader's accessors that the
// file layer and the dependency output need before the programmatic
// definitions module brings them.
#include "mkdeps.h"
#include "reader.h"

dep_writer *cpp_dep_writer_of(preproc_reader *reader)
{
  if (!reader->dependency_writer && reader->options.deps_mode)
    reader->dependency_writer = deps_new();
  return reader->dependency_writer;
}
