// Steps of the driver's run whose own modules have not arrived yet. Each body
// is the least that keeps what the driver shows, and leaves this file when
// the module that owns the step lands.
#include "vorq/driver.h"

#include "vorq/diagnostic.h"
#include "vorq/driver-cmdline.h"
#include "vorq/driver-state.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>
