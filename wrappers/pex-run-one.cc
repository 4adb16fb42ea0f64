/*
 * Runs one program through a single-stage pex pipeline and waits for it to end.
 */
#include "wrappers/pex-run-one.h"

#include "util/pex.h"

const char *pex_run_one(int flags, const char *executable, char *const *argv,
                        const char *program_name, const char *outname, const char *errname,
                        int *status, int *errnum)
{
  pex_pipeline *p = pex_create(0, program_name, nullptr);
  const char *errmsg = pex_run_program(p, flags, executable, argv, outname, errname, errnum);
  // When the program starts but its status cannot be read, this text is reported with errnum 0.
  if (!errmsg && !pex_get_status(p, 1, status)) {
    *errnum = 0;
    errmsg = "pex_get_status failed";
  }
  pex_release(p);
  return errmsg;
}
