// A program that loads VERSION.dll by name with Windows' usual order, the
// program's folder first, as numvella.exe once did for the DLLs it imported
// at start: a DLL planted beside it under that name runs
// (tests/windows/dll_search.sh).
#include <windows.h>

int main() { return LoadLibraryW(L"version.dll") ? 0 : 1; }
