// Another program's uninstall.exe, in a folder an installer's record may be
// pointed at: when run, it leaves a mark beside itself
// (tests/windows/installer.sh).
#include <windows.h>

#include <string>

int main() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring mark(path, length);
  mark = mark.substr(0, mark.find_last_of(L'\\') + 1) + L"foreign-program-ran.txt";
  HANDLE file = CreateFileW(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return 0;
}
