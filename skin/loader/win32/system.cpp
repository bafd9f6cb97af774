// The skin library's system on Windows: files through handles that share
// reading alone, so nobody can write, rename or delete a file between its
// check and its load by the helper; the helper is this very program started
// again with CreateProcessW, in a job that ends it with the game, and loads
// the library through LoadLibraryExW.  Every path goes through the wide
// (UTF-16) interfaces, so a folder named in Chinese works whatever the
// system's code page.
#include <windows.h>

#include <QStandardPaths>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "skin/loader/helper.h"
#include "skin/loader/system.h"

namespace numvella::library_system {

namespace {

std::wstring wide(const QString &path) {
  // Windows takes either slash; its own is the backslash.
  QString native = path;
  native.replace(u'/', u'\\');
  return native.toStdWString();
}

// The system's text for an error code, and the code.  The text may hold
// inserts of its own ("%1"), so both go in at once.
QString systemMessage(DWORD code) {
  wchar_t *text = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
  const QString message = n ? QString::fromWCharArray(text, int(n)).trimmed() : QString();
  if (text) LocalFree(text);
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

// What the PE headers alone tell; the system's loader says the rest.
QString ImageProblem(const OpenFile &file) {
  HANDLE handle = handleOf(file);
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS64 nt{};
  if (!readAt(handle, &dos, sizeof dos, 0) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
      !readAt(handle, &nt, sizeof nt, std::uint64_t(dos.e_lfanew)) || nt.Signature != IMAGE_NT_SIGNATURE)
    return QStringLiteral("not a PE image");
  if (nt.FileHeader.Machine != IMAGE_FILE_MACHINE_AMD64)
    return QStringLiteral("built for machine 0x%1, not x86-64").arg(nt.FileHeader.Machine, 0, 16);
  if (nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return QStringLiteral("not a 64-bit (PE32+) image");
  if (!(nt.FileHeader.Characteristics & IMAGE_FILE_DLL)) return QStringLiteral("a program, not a DLL");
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

namespace {

// What the helper is started with, before the two ends of its channel.
constexpr wchar_t kHelperRole[] = L" --numvella-skin-helper ";

HANDLE helperInput = INVALID_HANDLE_VALUE, helperOutput = INVALID_HANDLE_VALUE;  // in the helper

// The name of an exception code a process can end with, or null.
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
    case EXCEPTION_NONCONTINUABLE_EXCEPTION: return "non-continuable exception";
    case 0xC0000409: return "stack buffer overrun";  // __fastfail
    case 0x20474343: return "C++ exception (GCC)";
    case 0xE06D7363: return "C++ exception (Visual C++)";
    default: return nullptr;
  }
}

bool writeAll(HANDLE to, const char *p, std::size_t left) {
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(to, p, left > 0x10000000 ? 0x10000000 : DWORD(left), &written, nullptr) || written == 0)
      return false;
    p += written;
    left -= written;
  }
  return true;
}

HANDLE handleFrom(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

bool CanLoadFromMemory() { return false; }

namespace {

// What the watcher thread needs to start the helper, and what it says back
// once `ready` is set; the game's alone from then on.
struct Starting {
  std::wstring program, commandLine;
  HANDLE inherited[2];  // the helper's ends, closed once it has them
  HANDLE job;
  HANDLE ready;
  bool made = false;
  DWORD error = 0;
  HANDLE process = nullptr;
};

// Starts the helper and then answers its debug events until it has ended:
// only the thread that started a debugged process may, and this one never
// waits for the game, so the helper runs while the game starts.  An
// exception nothing in the helper handled (the second chance) ends it with
// its code.
DWORD WINAPI watch(void *context) {
  Starting &starting = *static_cast<Starting *>(context);
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;  // none: the helper writes nowhere but its channel
  startup.lpAttributeList = list;
  // The error mode is inherited: no dialog for a missing or bad file, nor a
  // fault, even before the helper runs a line of its own.  Below the game
  // in priority: its work is wanted only once the game reaches its first
  // window.
  const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  PROCESS_INFORMATION started{};
  starting.made = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                  UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, starting.inherited,
                                            sizeof starting.inherited, nullptr, nullptr) &&
                  CreateProcessW(starting.program.data(), starting.commandLine.data(), nullptr, nullptr, TRUE,
                                 CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT |
                                     DEBUG_ONLY_THIS_PROCESS | BELOW_NORMAL_PRIORITY_CLASS,
                                 nullptr, nullptr, &startup.StartupInfo, &started);
  starting.error = GetLastError();
  SetErrorMode(previousMode);
  if (size) DeleteProcThreadAttributeList(list);
  CloseHandle(starting.inherited[0]), CloseHandle(starting.inherited[1]);
  const bool made = starting.made;
  if (made) {
    // Into the job before it runs a line; where it cannot go, the closed
    // channel still ends it with the game.
    if (starting.job) AssignProcessToJobObject(starting.job, started.hProcess);
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    starting.process = started.hProcess;
  }
  SetEvent(starting.ready);  // `starting` is the game's from here
  if (!made) return 0;
  HANDLE process = nullptr;
  bool attached = false;
  for (;;) {
    DEBUG_EVENT event{};
    if (!WaitForDebugEvent(&event, INFINITE)) return 0;
    DWORD answer = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        process = event.u.CreateProcessInfo.hProcess;  // the system's, valid until the end
        if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        break;
      case EXCEPTION_DEBUG_EVENT: {
        const DWORD code = event.u.Exception.ExceptionRecord.ExceptionCode;
        if (!event.u.Exception.dwFirstChance) {
          if (process) TerminateProcess(process, code);
        } else if (code != EXCEPTION_BREAKPOINT || attached) {
          answer = DBG_EXCEPTION_NOT_HANDLED;  // the helper's own handlers first
        } else {
          attached = true;  // the system's breakpoint as the debugger attaches
        }
        break;
      }
      default: break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, answer);
    if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) return 0;
  }
}

}  // namespace

bool StartHelper(Helper &helper, QString &error) {
  std::vector<wchar_t> program(32768);
  const DWORD length = GetModuleFileNameW(nullptr, program.data(), DWORD(program.size()));
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE toHelper[2] = {}, fromHelper[2] = {};  // read end, write end
  if (length == 0 || length >= program.size() || !CreatePipe(&toHelper[0], &toHelper[1], &inheritable, 0)) {
    error = systemMessage(GetLastError());
    return false;
  }
  if (!CreatePipe(&fromHelper[0], &fromHelper[1], &inheritable, 0)) {
    error = systemMessage(GetLastError());
    CloseHandle(toHelper[0]), CloseHandle(toHelper[1]);
    return false;
  }
  // The helper inherits its two ends and nothing else of the game's.
  SetHandleInformation(toHelper[1], HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(fromHelper[0], HANDLE_FLAG_INHERIT, 0);
  auto *starting = new Starting;
  starting->program.assign(program.data(), length);
  starting->commandLine = L"\"" + starting->program + L"\"" + kHelperRole +
                          std::to_wstring(reinterpret_cast<std::uintptr_t>(toHelper[0])) + L" " +
                          std::to_wstring(reinterpret_cast<std::uintptr_t>(fromHelper[1]));
  starting->inherited[0] = toHelper[0];
  starting->inherited[1] = fromHelper[1];
  // Ends the helper with the game, and with it anything the library starts;
  // a crash ends it at once, without the system's crash dialog or debugger.
  // The game is the helper's debugger too (watch, above): Wine heeds neither
  // the error mode nor the job's limit, and a debugged process's unhandled
  // exception goes to its debugger, never to a filter the library set.
  starting->job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
  if (starting->job) SetInformationJobObject(starting->job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  // Started in the background: under Wine a start takes the game tens of
  // milliseconds it can spend on its own start.  The channel takes
  // messages at once.
  starting->ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE watcher = starting->ready ? CreateThread(nullptr, 64 * 1024, watch, starting, 0, nullptr) : nullptr;
  if (!watcher) {
    error = systemMessage(GetLastError());
    for (HANDLE handle : {starting->ready, starting->job, toHelper[0], toHelper[1], fromHelper[0], fromHelper[1]})
      if (handle) CloseHandle(handle);
    delete starting;
    return false;
  }
  helper.starting = reinterpret_cast<std::intptr_t>(starting);
  helper.channel = reinterpret_cast<std::intptr_t>(toHelper[1]);
  helper.input = reinterpret_cast<std::intptr_t>(fromHelper[0]);
  helper.job = starting->job ? reinterpret_cast<std::intptr_t>(starting->job) : -1;
  helper.watcher = reinterpret_cast<std::intptr_t>(watcher);
  return true;
}

namespace {

// Waits for a start in the background to end, one way or the other, and
// keeps what it left: the process, or the system's reason.
DWORD settle(Helper &helper) {
  if (helper.starting == -1) return 0;
  auto *starting = reinterpret_cast<Starting *>(helper.starting);
  WaitForSingleObject(starting->ready, INFINITE);
  CloseHandle(starting->ready);
  const DWORD error = starting->made ? 0 : starting->error;
  if (starting->made) helper.process = reinterpret_cast<std::intptr_t>(starting->process);
  delete starting;
  helper.starting = -1;
  return error;
}

}  // namespace

bool Started(Helper &helper, QString &error) {
  if (const DWORD code = settle(helper)) error = systemMessage(code);
  return helper.process != -1;
}

// The file stays open in the game, sharing reading alone, until the helper
// says it has loaded it: the helper loads it by its path.
bool Send(Helper &helper, const QByteArray &message, const OpenFile *) {
  return writeAll(handleFrom(helper.channel), message.constData(), std::size_t(message.size()));
}

bool Readable(Helper &helper, int milliseconds) {
  settle(helper);
  if (!helper.running()) return true;
  const ULONGLONG until = GetTickCount64() + ULONGLONG(milliseconds);
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(handleFrom(helper.input), nullptr, 0, nullptr, &available, nullptr) || available > 0)
      return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= until) return false;
    // An anonymous pipe cannot be waited on: the helper's end is, in short
    // steps.
    if (WaitForSingleObject(handleFrom(helper.process), DWORD(until - now < 2 ? until - now : 2)) == WAIT_OBJECT_0)
      return true;
  }
}

qint64 Read(Helper &helper, char *out, qint64 length) {
  settle(helper);
  if (!helper.running()) return 0;
  DWORD available = 0;
  if (!PeekNamedPipe(handleFrom(helper.input), nullptr, 0, nullptr, &available, nullptr)) return 0;
  if (available == 0) return WaitForSingleObject(handleFrom(helper.process), 0) == WAIT_OBJECT_0 ? 0 : -1;
  DWORD got = 0;
  if (!ReadFile(handleFrom(helper.input), out, DWORD(length < available ? length : available), &got, nullptr)) return 0;
  return qint64(got);
}

Ending End(Helper &helper, bool askHow) {
  Ending ending;
  settle(helper);
  if (helper.running()) {
    HANDLE process = handleFrom(helper.process);
    TerminateProcess(process, 1);  // nothing, if it has ended already
    // A debugged process ends once its debugger (the watcher, which ends
    // with it) has taken its last events.
    if (askHow) WaitForSingleObject(handleFrom(helper.watcher), 5000);
    if (askHow) WaitForSingleObject(process, 5000);
    DWORD code = 0;
    if (GetExitCodeProcess(process, &code) && code != STILL_ACTIVE) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
      const char *name = exceptionName(code);
      ending.crashed = name || code >= 0xC0000000;
      ending.how = name             ? QStringLiteral("%1 (%2)").arg(QLatin1String(name), QLatin1String(hex))
                   : ending.crashed ? QStringLiteral("exception %1").arg(QLatin1String(hex))
                                    : QStringLiteral("status %1").arg(code);
    }
    CloseHandle(process);
  }
  for (const std::intptr_t handle : {helper.channel, helper.input, helper.job, helper.watcher})
    if (handle != -1) CloseHandle(handleFrom(handle));
  helper = {};
  return ending;
}

void ServeIfHelper() {
  const wchar_t *role = std::wcsstr(GetCommandLineW(), kHelperRole);
  if (!role) return;
  // Whoever starts the helper by hand, without the game's two pipes, gets
  // nothing done.
  unsigned long long input = 0, output = 0;
  int read = 0;
  if (std::swscanf(role + std::wcslen(kHelperRole), L"%llu %llu%n", &input, &output, &read) != 2 ||
      role[std::wcslen(kHelperRole) + std::size_t(read)] != L'\0' ||
      GetFileType(reinterpret_cast<HANDLE>(std::uintptr_t(input))) != FILE_TYPE_PIPE ||
      GetFileType(reinterpret_cast<HANDLE>(std::uintptr_t(output))) != FILE_TYPE_PIPE)
    TerminateProcess(GetCurrentProcess(), 0);
  helperInput = reinterpret_cast<HANDLE>(std::uintptr_t(input));
  helperOutput = reinterpret_cast<HANDLE>(std::uintptr_t(output));
  // Nothing the library starts inherits the channel.
  SetHandleInformation(helperInput, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(helperOutput, HANDLE_FLAG_INHERIT, 0);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  skin_helper::Serve();
}

}  // namespace numvella::library_system

namespace numvella::skin_helper {

bool Read(void *out, std::size_t length) {
  auto *p = static_cast<char *>(out);
  while (length > 0) {
    DWORD got = 0;
    if (!ReadFile(library_system::helperInput, p, length > 0x10000000 ? 0x10000000 : DWORD(length), &got, nullptr) ||
        got == 0)
      return false;
    p += got;
    length -= got;
  }
  return true;
}

bool Write(const void *data, std::size_t length) {
  return library_system::writeAll(library_system::helperOutput, static_cast<const char *>(data), length);
}

bool ReadHeader(Header &header, std::intptr_t &file) {
  file = -1;
  return Read(&header, sizeof header);
}

// By its full path, which the game holds open so that nobody can change the
// file meanwhile; what the library itself imports, from the system's own
// folder alone.
void *LoadFile(std::intptr_t, const char *payload, std::size_t length, char (&why)[512]) {
  const std::wstring path = QString::fromUtf8(payload, qsizetype(length)).replace(u'/', u'\\').toStdWString();
  HMODULE library = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!library) {
    // A DllMain that faulted or threw: the loader gives its exception's code.
    const DWORD code = GetLastError();
    const char *exception = library_system::exceptionName(code);
    const QString text =
        exception ? QStringLiteral("%1 (0x%2)").arg(QLatin1String(exception), QString::number(code, 16).toUpper())
                  : library_system::systemMessage(code);
    std::snprintf(why, sizeof why, "cannot load it: %s", text.toUtf8().constData());
  }
  return reinterpret_cast<void *>(library);
}

void *LoadMemory(const char *, std::size_t, char (&why)[512]) {  // never asked (CanLoadFromMemory)
  std::snprintf(why, sizeof why, "this system cannot load a library from memory");
  return nullptr;
}

void *Symbol(void *library, const char *name) {
  return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

// TerminateProcess, not ExitProcess: no library's detach code runs, and a
// library stuck there cannot keep the helper alive.
void End() {
  TerminateProcess(GetCurrentProcess(), 0);
  ExitProcess(0);
}

}  // namespace numvella::skin_helper
