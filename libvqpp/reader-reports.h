// Where the preprocessor library reports problems when it works for a reader.
#pragma once

struct preproc_reader;

// Reports `message` (a format naming the problem) to the reader's client.
void report_to_reader(preproc_reader *reader, const char *message);
