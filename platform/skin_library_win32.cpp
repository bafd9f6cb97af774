// The skin library on Windows: SkinH_EL.dll, written next to the program
// (or per user) as a hidden file and reached through LoadLibraryW and
// GetProcAddress.  Every path goes through the wide (UTF-16) interfaces, so a
// folder named in Chinese works whatever the system's code page.
#include "platform/skin_library.h"

#include <windows.h>

#include <QCryptographicHash>
#include <QFile>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace numvella {

namespace {

const QString kCarriedLibrary = QStringLiteral(":/skinlib/SkinH_EL.dll");

std::wstring wide(const QString &path) {
  // Windows takes either slash; its own is the backslash.
  QString native = path;
  native.replace(u'/', u'\\');
  return native.toStdWString();
}

QString systemMessage(DWORD code) {
  wchar_t *text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
  QString message = n ? QString::fromWCharArray(text, int(n)).trimmed() : QString();
  if (text) LocalFree(text);
  return QStringLiteral("%1 (error %2)").arg(message).arg(code);
}

QByteArray carriedBytes() {
  QFile carried(kCarriedLibrary);
  return carried.open(QIODevice::ReadOnly) ? carried.readAll() : QByteArray();
}

// A regular file with something in it.  An empty file is what a machine that
// lost power before the first copy reached the disk leaves; it counts as
// missing.
bool usableCopyAt(const QString &path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  return data.nFileSizeHigh != 0 || data.nFileSizeLow != 0;
}

bool holdsCarriedCopy(const QString &path, const QByteArray &carried) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() != carried.size()) return false;
  return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256) ==
         QCryptographicHash::hash(carried, QCryptographicHash::Sha256);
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

// Writes the carried copy under a name of its own and moves it into place,
// so no other start ever loads half a file.  In the program's directory only
// an empty file is replaced: otherwise whoever wrote it first wins.  The
// per-user copy replaces a stale one, unless a running copy of the game
// still has it loaded, in which case the old one serves.  The finished file
// is hidden, as the program keeps it out of the player's way.
bool writeCarriedCopy(const QString &path, const QByteArray &bytes, bool replace, QString *error,
                      const std::function<void()> &beforeNaming) {
  if (bytes.isEmpty()) {
    *error = QStringLiteral("the program carries no skin library");
    return false;
  }
  removeLeftoverParts(path);
  const QString part = path + QStringLiteral(".%1.part").arg(GetCurrentProcessId());
  HANDLE file = CreateFileW(wide(part).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = QStringLiteral("cannot write %1: %2").arg(part, systemMessage(GetLastError()));
    return false;
  }
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.constData(), DWORD(bytes.size()), &written, nullptr) &&
                  written == DWORD(bytes.size());
  const DWORD writeError = GetLastError();
  CloseHandle(file);
  if (!ok) {
    *error = QStringLiteral("cannot write %1: %2").arg(part, systemMessage(writeError));
    DeleteFileW(wide(part).c_str());
    return false;
  }
  if (beforeNaming) beforeNaming();
  if (!MoveFileExW(wide(part).c_str(), wide(path).c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    const DWORD moveError = GetLastError();
    DeleteFileW(wide(part).c_str());
    // Another copy of the game started at the same moment got there first,
    // or has the file loaded.
    if (usableCopyAt(path)) return true;
    *error = QStringLiteral("cannot put the library at %1: %2").arg(path, systemMessage(moveError));
    return false;
  }
  SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN);
  return true;
}

// Makes the folder and those above it that are missing, one level at a time
// (SHCreateDirectoryExW would bring in the shell), and lists the ones it
// made, so that a failed write can take them away again.  Steps that cannot
// be made, such as a drive or a network share's root, are there already.
bool makeFolders(const QString &dir, std::vector<std::wstring> *made) {
  const std::wstring w = wide(dir);
  for (size_t i = 1; i <= w.size(); ++i)
    if (i == w.size() || w[i] == L'\\') {
      const std::wstring step = w.substr(0, i);
      if (CreateDirectoryW(step.c_str(), nullptr)) made->push_back(step);
    }
  const DWORD attributes = GetFileAttributesW(w.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void removeFolders(const std::vector<std::wstring> &made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) RemoveDirectoryW(it->c_str());
}

// Whether the file is a whole DLL: its headers are there and every section
// the loader maps lies inside the file.  A copy cut short (a full disk, a
// broken download) is refused here, with its cause, rather than left to the
// loader of whichever Windows version runs it.
bool wholeLibrary(const QString &path, QString *cause) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *cause = QStringLiteral("cannot read %1").arg(path);
    return false;
  }
  const qint64 size = file.size();
  auto damaged = [&](const char *what) {
    *cause = QStringLiteral("%1 is damaged: %2").arg(path, QLatin1String(what));
    return false;
  };
  IMAGE_DOS_HEADER dos{};
  if (file.read(reinterpret_cast<char *>(&dos), sizeof dos) != qint64(sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE)
    return damaged("not a Windows library");
  IMAGE_NT_HEADERS64 nt{};
  if (dos.e_lfanew <= 0 || !file.seek(dos.e_lfanew) ||
      file.read(reinterpret_cast<char *>(&nt), sizeof nt) != qint64(sizeof nt) || nt.Signature != IMAGE_NT_SIGNATURE)
    return damaged("no PE header");
  if (nt.FileHeader.Machine != IMAGE_FILE_MACHINE_AMD64 || !(nt.FileHeader.Characteristics & IMAGE_FILE_DLL))
    return damaged("not a 64-bit DLL");
  const qint64 sections = dos.e_lfanew + qint64(offsetof(IMAGE_NT_HEADERS64, OptionalHeader)) +
                          nt.FileHeader.SizeOfOptionalHeader;
  if (!file.seek(sections)) return damaged("no section table");
  for (int i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER section{};
    if (file.read(reinterpret_cast<char *>(&section), sizeof section) != qint64(sizeof section))
      return damaged("the section table is cut short");
    if (qint64(section.PointerToRawData) + section.SizeOfRawData > size) return damaged("a section is cut short");
  }
  // The symbol table and the string table after it, where a build keeps
  // them, end the file.
  if (nt.FileHeader.PointerToSymbolTable != 0) {
    const qint64 strings = qint64(nt.FileHeader.PointerToSymbolTable) + qint64(nt.FileHeader.NumberOfSymbols) * 18;
    quint32 stringsSize = 0;
    if (!file.seek(strings) || file.read(reinterpret_cast<char *>(&stringsSize), 4) != 4 ||
        strings + stringsSize > size)
      return damaged("the symbol table is cut short");
  }
  return true;
}

}  // namespace

QString SkinLibrary::EnsureSkinLibrary() {
  const QString path = config_.programDir + u'/' + QLatin1String(kSkinLibraryName);
  if (usableCopyAt(path)) return path_ = path;
  const QByteArray carried = carriedBytes();
  QString error;
  const bool emptyFileThere = GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  if (writeCarriedCopy(path, carried, emptyFileThere, &error, config_.beforeNaming)) return path_ = path;
  // The program's directory cannot be written (an installed copy under
  // Program Files): keep the library per user, under %LOCALAPPDATA%, and
  // rewrite it there whenever it is not the copy this version carries.
  if (!config_.fallbackDir.isEmpty()) {
    const QString fallback = config_.fallbackDir + u'/' + QLatin1String(kSkinLibraryName);
    if (holdsCarriedCopy(fallback, carried)) return path_ = fallback;
    QString fallbackError;
    std::vector<std::wstring> made;
    if (makeFolders(config_.fallbackDir, &made) &&
        writeCarriedCopy(fallback, carried, true, &fallbackError, config_.beforeNaming))
      return path_ = fallback;
    removeFolders(made);
    if (usableCopyAt(fallback)) return path_ = fallback;  // an older copy is better than none
    if (fallbackError.isEmpty()) fallbackError = QStringLiteral("cannot make the folder %1").arg(config_.fallbackDir);
    error += QStringLiteral("; ") + fallbackError;
  }
  cause_ = error;
  return path_ = path;
}

void *SkinLibrary::resolve(const char *operation) {
  if (path_.isEmpty()) EnsureSkinLibrary();
  if (path_ != loadedPath_) {
    // The full path: no search order is consulted for the library itself.
    // No system error box for a damaged file: the program's own box says it.
    QString damage;
    if (wholeLibrary(path_, &damage)) {
      DWORD previousMode = 0;
      SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
      handle_ = LoadLibraryW(wide(path_).c_str());
      const DWORD loadError = GetLastError();
      SetThreadErrorMode(previousMode, nullptr);
      if (!handle_) damage = QStringLiteral("cannot load %1: %2").arg(path_, systemMessage(loadError));
    } else {
      handle_ = nullptr;
    }
    // The write that failed before, if any, and why loading failed.
    if (!damage.isEmpty()) cause_ = cause_.isEmpty() ? damage : cause_ + QStringLiteral("; ") + damage;
    loadedPath_ = path_;
  }
  void *symbol = handle_ ? reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle_), operation))
                         : nullptr;
  if (!symbol) {
    if (handle_) cause_ = QStringLiteral("%1 has no operation %2").arg(path_, QLatin1String(operation));
    stop(operation);
  }
  return symbol;
}

}  // namespace numvella
