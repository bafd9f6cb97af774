// The skin library's system on Windows: files through handles that share
// reading alone, so nobody can write, rename or delete a file between its
// check and its load; libraries through LoadLibraryW and GetProcAddress.
// Every path goes through the wide (UTF-16) interfaces, so a folder named in
// Chinese works whatever the system's code page.
#include <windows.h>

#include <QFile>
#include <QStandardPaths>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "skin/loader/image_check.h"
#include "skin/loader/system.h"

namespace numvella::library_system {

namespace {

std::wstring wide(const QString &path) {
  // Windows takes either slash; its own is the backslash.
  QString native = path;
  native.replace(u'/', u'\\');
  return native.toStdWString();
}

const char *faultName(DWORD code, char (&out)[64]);

// The system's text for an error code, and the code.  The text may hold
// inserts of its own ("%1"), so both go in at once.
QString systemMessage(DWORD code) {
  wchar_t *text = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
  const QString message = n ? QString::fromWCharArray(text, int(n)).trimmed() : QString();
  if (text) LocalFree(text);
  // Codes from an exception (a library's DllMain that threw) have no text of
  // the system's: they read in hex, with their name where they have one.
  if (code > 0xFFFF) {
    char name[64];
    return message.isEmpty() ? QString::fromLatin1(faultName(code, name))
                             : QStringLiteral("%1 (%2)").arg(message, QString::fromLatin1(faultName(code, name)));
  }
  return QStringLiteral("%1 (error %2)").arg(message, QString::number(code));
}

HANDLE handleOf(const OpenFile &file) { return reinterpret_cast<HANDLE>(file.handle()); }

bool readAt(HANDLE file, void *buffer, std::size_t size, std::uint64_t offset) {
  auto *out = static_cast<char *>(buffer);
  while (size > 0) {
    OVERLAPPED at{};
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    const DWORD want = size > 0x10000000 ? 0x10000000 : DWORD(size);
    DWORD got = 0;
    if (!ReadFile(file, out, want, &got, &at) || got == 0) return false;
    out += got;
    size -= got;
    offset += got;
  }
  return true;
}

std::uint64_t sizeOf(HANDLE file) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(file, &size) ? std::uint64_t(size.QuadPart) : 0;
}

// Copies left by starts that were killed while writing: a name of their own
// that nothing else uses.  One still being written by another running copy
// is open without delete sharing, so it cannot be removed from under it.
void removeLeftoverParts(const QString &path) {
  WIN32_FIND_DATAW found{};
  const QString dir = path.left(path.lastIndexOf(u'/') + 1);
  HANDLE search = FindFirstFileW(wide(path + QStringLiteral(".*.part")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    DeleteFileW(wide(dir + QString::fromWCharArray(found.cFileName)).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// What a contained fault says and the program is started again with, made
// beforehand: the filter runs on a damaged process and builds nothing.
struct Restart {
  QByteArray line;  // what the loader has to say, before the fault's name (UTF-8)
  std::wstring markerName, markerValue;

  void prepare(const QByteArray &what, const QByteArray &marker) {
    line = what;
    const qsizetype equals = marker.indexOf('=');
    markerName = QString::fromLatin1(marker.left(equals)).toStdWString();
    markerValue = QString::fromLatin1(marker.mid(equals + 1)).toStdWString();
  }
};

struct FaultExit {
  Restart restarts[3];  // by Whose
  const FaultState *state = nullptr;
  std::wstring program;
  std::wstring commandLine;  // CreateProcessW may write into it
  LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;
  void (*previousAbort)(int) = SIG_DFL;
  // A thread with a stack of its own that starts the program again: the
  // filter may run on a stack that has just overflowed.  Made before the
  // first load, while the system loader's lock is free.
  HANDLE rescue = nullptr;
  HANDLE rescueAsked = nullptr;
  Restart *rescueWith = nullptr;
  const char *rescueWhy = nullptr;
};

// Never destroyed: the library's DLL_PROCESS_DETACH runs after the program's
// own static objects are gone, and a fault in it still needs all of this.
FaultExit &faultExit() {
  static FaultExit &exit = *new FaultExit;
  return exit;
}

void writeError(const char *text, std::size_t length) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  if (err && err != INVALID_HANDLE_VALUE) WriteFile(err, text, DWORD(length), &written, nullptr);
}

void writeError(const char *text) { writeError(text, std::char_traits<char>::length(text)); }

// The name of an exception code, or null for one without a name here.
const char *exceptionName(DWORD code) {
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: return "access violation";
    case EXCEPTION_IN_PAGE_ERROR: return "in-page error";
    case EXCEPTION_ILLEGAL_INSTRUCTION: return "illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION: return "privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO: return "integer division by zero";
    case EXCEPTION_INT_OVERFLOW: return "integer overflow";
    case EXCEPTION_STACK_OVERFLOW: return "stack overflow";
    case EXCEPTION_DATATYPE_MISALIGNMENT: return "misaligned data";
    case EXCEPTION_BREAKPOINT: return "breakpoint";
    case EXCEPTION_SINGLE_STEP: return "single step";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: return "array bounds exceeded";
    case EXCEPTION_NONCONTINUABLE_EXCEPTION: return "non-continuable exception";
    case EXCEPTION_INVALID_DISPOSITION: return "invalid disposition";
    case 0xC0000409: return "stack buffer overrun";  // __fastfail
    case 0x20474343: return "C++ exception (GCC)";
    case 0xE06D7363: return "C++ exception (Visual C++)";
    default: return nullptr;
  }
}

// "access violation (0xC0000005)", "exception 0x12345678": written into
// `out`, which the filter owns; no allocation.
const char *faultName(DWORD code, char (&out)[64]) {
  static const char digits[] = "0123456789ABCDEF";
  char hex[11] = "0x";
  for (int i = 0; i < 8; ++i) hex[2 + i] = digits[(code >> (28 - 4 * i)) & 0xF];
  hex[10] = '\0';
  const char *name = exceptionName(code);
  std::size_t at = 0;
  const auto put = [&](const char *text) {
    while (*text && at + 1 < sizeof out) out[at++] = *text++;
  };
  if (name) {
    put(name);
    put(" (");
    put(hex);
    put(")");
  } else {
    put("exception ");
    put(hex);
  }
  out[at] = '\0';
  return out;
}

Restart &restartOf(Whose whose) { return faultExit().restarts[int(whose)]; }

void say(const Restart &restart, const char *why) {
  writeError(restart.line.constData(), std::size_t(restart.line.size()));
  writeError(why);
  writeError("\n");
}

// Starts the program again with the marker and ends this one once it has
// ended, with the same status: whoever started the game sees it end once the
// box has been closed.  TerminateProcess, not ExitProcess: a library stuck in
// DllMain holds the loader's lock, which ExitProcess would wait for.
[[noreturn]] void startAgainAndEnd(const Restart &restart) {
  FaultExit &exit = faultExit();
  SetEnvironmentVariableW(restart.markerName.c_str(), restart.markerValue.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (CreateProcessW(exit.program.c_str(), exit.commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                     &startup, &started)) {
    WaitForSingleObject(started.hProcess, INFINITE);
  } else {
    writeError("numvella: cannot start again to show the error box\n");
  }
  TerminateProcess(GetCurrentProcess(), 1);
  ExitProcess(1);
}

DWORD WINAPI rescueThread(void *ready) {
  FaultExit &exit = faultExit();
  SetEvent(ready);
  WaitForSingleObject(exit.rescueAsked, INFINITE);
  say(*exit.rescueWith, exit.rescueWhy);
  startAgainAndEnd(*exit.rescueWith);
}

// From the filter, whatever stack it is on: the rescue thread does the rest.
[[noreturn]] void rescue(Restart &restart, const char *why) {
  FaultExit &exit = faultExit();
  exit.rescueWith = &restart;
  exit.rescueWhy = why;
  if (exit.rescue && SetEvent(exit.rescueAsked)) {
    WaitForSingleObject(exit.rescue, INFINITE);
  } else {
    say(restart, why);
    startAgainAndEnd(restart);
  }
  TerminateProcess(GetCurrentProcess(), 1);
  ExitProcess(1);
}

// Whether a fault at `at` is the library's: it lies in the library's image,
// or (an abort, a raise) a call on the way to it was made from there.
bool inLibrary(const FaultState &state, std::uintptr_t at) {
  if (state.inCode(at)) return true;
  void *frames[62];
  const USHORT count = RtlCaptureStackBackTrace(0, 62, frames, nullptr);
  for (USHORT i = 0; i < count; ++i)
    if (state.inCode(reinterpret_cast<std::uintptr_t>(frames[i]))) return true;
  return false;
}

// A fault at `at`: during an operation the library's; after it, the
// library's when it lies in its code, which ends the game (a box, or after
// the game has ended its status); anybody else's is left alone.
void fault(std::uintptr_t at, const char *why) {
  const FaultState &state = *faultExit().state;
  if (state.active) rescue(restartOf(Whose::Operation), why);
  if (!state.loaded || !inLibrary(state, at)) return;
  if (state.atExit) {
    say(restartOf(Whose::AfterTheGame), why);
    TerminateProcess(GetCurrentProcess(), UINT(state.exitStatus));
    ExitProcess(UINT(state.exitStatus));
  }
  rescue(restartOf(Whose::Library), why);
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS *exception) {
  static char name[64];
  fault(reinterpret_cast<std::uintptr_t>(exception->ExceptionRecord->ExceptionAddress),
        faultName(exception->ExceptionRecord->ExceptionCode, name));
  return EXCEPTION_CONTINUE_SEARCH;
}

void onAbort(int signal) {
  fault(0, "abort");
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

QString PerUserFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation); }

Entry Inspect(const QString &path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Entry::Missing : Entry::Other;
  }
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return Entry::Other;
  // A link's own size says nothing of what it leads to.
  if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return Entry::File;
  return data.nFileSizeHigh == 0 && data.nFileSizeLow == 0 ? Entry::EmptyFile : Entry::File;
}

void Close(std::intptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

OpenFile Open(const QString &path, bool followLink, QString &error) {
  HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = systemMessage(GetLastError());
    return {};
  }
  OpenFile open(reinterpret_cast<std::intptr_t>(file), path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    error = QStringLiteral("not a regular file");
    return {};
  }
  return open;
}

std::optional<QByteArray> ReadWhole(const OpenFile &file, qint64 atMost) {
  const std::uint64_t size = sizeOf(handleOf(file));
  if (size > std::uint64_t(atMost)) return std::nullopt;
  QByteArray content(qsizetype(size), Qt::Uninitialized);
  if (size > 0 && !readAt(handleOf(file), content.data(), std::size_t(size), 0)) return std::nullopt;
  return content;
}

// Not modelled here: who may write a folder is a matter of its access
// control lists, which the system keeps players from changing in the places
// the game is installed (Program Files).  A folder the player unpacked the
// game into is the player's.
QString Untrusted(const OpenFile &) { return {}; }
QString UntrustedFolder(const QString &) { return {}; }

QString ImageProblem(const OpenFile &file) {
  HANDLE handle = handleOf(file);
  const image::File image{sizeOf(handle), [handle](std::uint64_t offset, void *out, std::size_t length) {
                            return readAt(handle, out, length, offset);
                          }};
  if (const std::optional<std::string> problem = image::PeProblem(image, image::kPeMachineAmd64))
    return QString::fromStdString(*problem);
  return {};
}

bool CannotHoldLibraries(const QString &) { return false; }

// Written under a name of its own and moved into place, so no other start
// ever loads half a file; the finished file is hidden, as the program keeps
// it out of the player's way.
bool WriteFileAtomically(const QString &dir, const QString &name, const QByteArray &bytes, Replace replace,
                         const std::function<bool()> &keep, const std::function<void()> &beforeNaming, QString &error) {
  const QString path = dir + u'/' + name;
  removeLeftoverParts(path);
  const QString part = path + QStringLiteral(".%1.part").arg(GetCurrentProcessId());
  HANDLE file =
      CreateFileW(wide(part).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = QStringLiteral("cannot write %1: %2").arg(part, systemMessage(GetLastError()));
    return false;
  }
  DWORD written = 0;
  const bool ok =
      WriteFile(file, bytes.constData(), DWORD(bytes.size()), &written, nullptr) && written == DWORD(bytes.size());
  const DWORD writeError = GetLastError();
  CloseHandle(file);
  struct PartRemoved {
    std::wstring part;
    ~PartRemoved() { DeleteFileW(part.c_str()); }  // nothing once it has been moved
  } removed{wide(part)};
  if (!ok) {
    error = QStringLiteral("cannot write %1: %2").arg(part, systemMessage(writeError));
    return false;
  }
  if (beforeNaming) beforeNaming();
  if (keep()) return true;
  const Entry there = Inspect(path);
  if (replace == Replace::EmptyFileOnly && there == Entry::File) return true;
  if (replace == Replace::Anything && there == Entry::Other) RemoveDirectoryW(wide(path).c_str());
  if (!MoveFileExW(wide(part).c_str(), wide(path).c_str(), there == Entry::Missing ? 0 : MOVEFILE_REPLACE_EXISTING)) {
    const DWORD moveError = GetLastError();
    if (keep()) return true;
    error = QStringLiteral("cannot put the library at %1: %2").arg(path, systemMessage(moveError));
    return false;
  }
  SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN);
  return true;
}

// One level at a time (SHCreateDirectoryExW would bring in the shell).
// Steps that cannot be made, such as a drive or a network share's root, are
// there already.
bool MakeFolders(const QString &dir, QStringList &created, QString &error) {
  const QString native = QString(dir).replace(u'/', u'\\');
  for (qsizetype i = 1; i <= native.size(); ++i)
    if (i == native.size() || native[i] == u'\\') {
      const QString step = native.left(i);
      if (CreateDirectoryW(wide(step).c_str(), nullptr)) created << step;
    }
  const DWORD attributes = GetFileAttributesW(wide(dir).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  error = QStringLiteral("cannot make the folder %1").arg(dir);
  return false;
}

void RemoveFolders(const QStringList &created) {
  for (auto it = created.crbegin(); it != created.crend(); ++it) RemoveDirectoryW(wide(*it).c_str());
}

// By its full path, while the handle that was checked is still open and
// keeps everyone from changing the file.  No system error box for a damaged
// file: the program's own box says it.
void *Load(OpenFile &file, QString &error) {
  DWORD previousMode = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  HMODULE library = LoadLibraryW(wide(file.path()).c_str());
  const DWORD loadError = GetLastError();
  SetThreadErrorMode(previousMode, nullptr);
  if (!library) {
    error = QStringLiteral("cannot load it: %1").arg(systemMessage(loadError));
    return nullptr;
  }
  file.reset();  // the loaded image keeps the file in use from here on
  return reinterpret_cast<void *>(library);
}

void *LoadFromMemory(const QByteArray &, QString &error) {
  error = QStringLiteral("this system cannot load a library from memory");
  return nullptr;
}

void *Symbol(void *library, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void PrepareRestart(Whose whose, const QByteArray &line, const QByteArray &marker) {
  restartOf(whose).prepare(line, marker);
}

// Catches every fault from here on; the rescue thread is made once, before
// the first load.
void CatchFaults(const FaultState &state, bool savePrevious) {
  FaultExit &exit = faultExit();
  exit.state = &state;
  if (!exit.rescue) {
    std::vector<wchar_t> program(32768);
    const DWORD n = GetModuleFileNameW(nullptr, program.data(), DWORD(program.size()));
    exit.program.assign(program.data(), n);
    exit.commandLine = L"\"" + exit.program + L"\"";
    exit.rescueAsked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Waits until the thread runs: a thread still starting needs the system
    // loader's lock, which a library stuck in DllMain holds.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (exit.rescueAsked && ready) exit.rescue = CreateThread(nullptr, 256 * 1024, rescueThread, ready, 0, nullptr);
    if (exit.rescue) WaitForSingleObject(ready, INFINITE);
    if (ready) CloseHandle(ready);
  }
  const LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(onUnhandledException);
  void (*const abortHandler)(int) = std::signal(SIGABRT, onAbort);
  if (savePrevious) {
    exit.previousFilter = filter;
    exit.previousAbort = abortHandler;
  }
}

void RestoreHandlers() {
  FaultExit &exit = faultExit();
  SetUnhandledExceptionFilter(exit.previousFilter);
  std::signal(SIGABRT, exit.previousAbort);
}

void StartAgain(Whose whose, const char *why) {
  say(restartOf(whose), why);
  startAgainAndEnd(restartOf(whose));
}

std::pair<std::uintptr_t, std::uintptr_t> CodeOf(void *library) {
  if (!library) return {0, 0};
  // The library's image, as mapped: from its base, SizeOfImage bytes.
  const auto *base = static_cast<const unsigned char *>(library);
  const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
  const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
  const auto begin = reinterpret_cast<std::uintptr_t>(base);
  return {begin, begin + nt->OptionalHeader.SizeOfImage};
}

}  // namespace numvella::library_system
