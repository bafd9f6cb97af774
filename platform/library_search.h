// Where the system may look for a library the program loads by name.  On
// Windows, the program's own folder comes first for any DLL that is not on
// the KnownDLLs list, and a folder a player unpacked the game into may be
// one that others can write: first thing in main, the program tells Windows
// to look in System32 alone, before anything loads a DLL (the program's own
// imports of such DLLs are delayed until their first use:
// cmake/delay_load.cmake).  Elsewhere there is nothing to do.
#pragma once

namespace numvella {

void LoadLibrariesFromTheSystemOnly();

}  // namespace numvella
