// jemalloc's settings, read once when it starts (the plug-in links it, see
// CMakeLists.txt). Four arenas in place of four per core: the plug-in's workers
// share them at no cost measured, and each further arena kept partly used pages
// of its own, about 1.5 MB of the plug-in's peak on 15 cores.
extern "C" const char* const malloc_conf = "narenas:4";
