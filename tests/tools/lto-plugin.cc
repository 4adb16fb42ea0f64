// A small real shared object staged as the linker plug-in: the drivers and the
// archive wrappers only locate it and pass its path on; tests can load it.
extern "C" const char *vq_plugin_name()
{
  return "vqlto stand-in plug-in";
}
