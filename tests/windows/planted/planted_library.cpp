// A DLL a stranger leaves beside numvella.exe under the name of one the
// program needs: its DllMain leaves a line (its own name) in the file the
// test names, when it runs at all.  It exports nothing.
#include <windows.h>

#include <cstdlib>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t mark[MAX_PATH];
  if (!GetEnvironmentVariableW(L"NUMVELLA_TEST_PLANTED_MARK", mark, MAX_PATH)) return TRUE;
  HANDLE file = CreateFileW(mark, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return TRUE;
  char name[MAX_PATH];
  const DWORD length = GetModuleFileNameA(self, name, MAX_PATH);
  DWORD written = 0;
  WriteFile(file, name, length, &written, nullptr);
  WriteFile(file, "\r\n", 2, &written, nullptr);
  CloseHandle(file);
  return TRUE;
}
