// #pragma and the _Pragma operator.
#pragma once

struct preproc_reader;

void handle_pragma_directive(preproc_reader *reader);
