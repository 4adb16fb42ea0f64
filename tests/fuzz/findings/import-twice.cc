// With module control lines on (C++20, module_control_lines), the second
// import line stops the reader on an internal check in
// cpp_maybe_module_directive: header_brackets_ok, set for the first import
// line, is never cleared (the header-name countdown of module import lines
// is not acted on by the token reader).
//   pp-client -std=c++20 -fset=module_control_lines=1 import-twice.cc
import a;
import b;
