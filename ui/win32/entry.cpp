// Where Windows starts the program, in place of Qt's own entry, which
// splits the command line with the shell's DLL and so brings in the window
// system's DLLs before main: in the skin library's helper too, which never
// uses them (cmake/delay_load.cmake).  The program reads no command line:
// main gets its own name alone, in the system's code page, as Qt's entry
// would give it.
#include <windows.h>

#include <qwindowdefs.h>  // the name main has in a program with Qt Gui, as Qt's entry calls it
#include <vector>

int main(int argc, char **argv);

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  std::vector<wchar_t> path(32768);
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
  path[length < path.size() ? length : 0] = L'\0';
  const int size = WideCharToMultiByte(CP_ACP, 0, path.data(), -1, nullptr, 0, nullptr, nullptr);
  std::vector<char> name(size > 0 ? size_t(size) : 1, '\0');
  if (size > 0) WideCharToMultiByte(CP_ACP, 0, path.data(), -1, name.data(), size, nullptr, nullptr);
  char *argv[] = {name.data(), nullptr};
  return main(1, argv);
}
