// A stand-in until the real modules land: expression evaluation, macro-use
// notification and pragmas.
#include "builtins.h"
#include "directives-define.h"
#include "embed.h"
#include "expr.h"
#include "identifiers.h"
#include "macro-def.h"
#include "pragmas.h"
#include "reader.h"
#include "token-stream.h"

#include <cstdlib>

void directive_embed(preproc_reader *) {}
