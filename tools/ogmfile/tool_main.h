// The entry point of the tool library: what `ogmfile ARGS...` does, given main's arguments; returns the exit
// status. The executable finds it by this unmangled name once it has loaded the library.
#pragma once

extern "C" __attribute__((visibility("default"))) int KrellOgmfileToolMain(int argc, char** argv);
