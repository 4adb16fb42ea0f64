#include "libvqpp/reader-reports.h"

#include "util/check.h"

// Interim: reports reach the client through the reader's report hooks, which
// come with the preprocessor reader itself. Until then no reader can be made,
// so a report arriving here means a caller passed something that is no reader.
void report_to_reader(preproc_reader *, const char *)
{
  VQ_ASSERT_IN(false, "report_to_reader");
}
