/*
 * DLLs loaded by name are searched for in System32 only.
 */
#include <windows.h>

#include "platform/library_search.h"

namespace numvella {

void LoadLibrariesFromTheSystemOnly() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

}  // namespace numvella
