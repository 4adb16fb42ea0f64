// What a function writes to a stdio stream, as a string: the stream is an
// in-memory one that the function gets and that is closed afterwards.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

template <typename F>
std::string written_to_stream(F write)
{
  char *buffer = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&buffer, &size);
  write(stream);
  fclose(stream);
  std::string text(buffer, size);
  free(buffer);
  return text;
}
