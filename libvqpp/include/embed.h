// #embed and the data of embedded files.
#pragma once

struct preproc_reader;

void directive_embed(preproc_reader *reader);
