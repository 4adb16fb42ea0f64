#include "backtrace/backtrace.h"

// Interim until the stack reader arrives: no state can be made, so crash
// reports carry no frames.
bt_state *bt_make_state(const char *, int, bt_error_fn, void *)
{
  return nullptr;
}

int bt_walk_frames(bt_state *, int, bt_frame_fn, bt_error_fn, void *)
{
  return 0;
}
