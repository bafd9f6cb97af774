// The skin library on Linux and other POSIX systems: a shared object written
// next to the program (or per user) and reached through dlopen/dlsym.
#include "platform/skin_library.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace numvella {

namespace {

const QString kCarriedLibrary = QStringLiteral(":/skinlib/SkinH_EL.dll");

QByteArray hashOf(QIODevice &device) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&device);
  return hash.result();
}

// Whether the file at path is the library this program carries.  A different
// size settles it without reading either; only files of the same size are
// read, once each, to compare their hashes.
bool holdsCarriedCopy(const QString &path) {
  QFile carried(kCarriedLibrary);
  QFile file(path);
  if (!carried.open(QIODevice::ReadOnly) || !file.open(QIODevice::ReadOnly)) return false;
  if (carried.size() != file.size()) return false;
  return hashOf(carried) == hashOf(file);
}

// Never overwrites in place: another running copy may have the old file
// mapped.  The copy is written under a name of its own and renamed into
// place, so no reader ever meets half a file.  It is not forced to disk: the
// file only caches what the program carries, and a forced write is a wait
// for the disk on every first start.  Should a crash lose the data before it
// reaches the disk, the file is left empty, and an empty file counts as
// missing (see usableCopyAt).
bool writeCarriedCopy(const QString &path) {
  QFile carried(kCarriedLibrary);
  if (!carried.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = carried.readAll();
  QDir().mkpath(QFileInfo(path).absolutePath());
  const QString temporary = path + QStringLiteral(".%1.part").arg(QCoreApplication::applicationPid());
  QFile::remove(temporary);  // left by a copy of the program with this id that crashed
  QFile file(temporary);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return false;
  bool written = file.write(bytes) == bytes.size();
  file.close();
  written = written && file.error() == QFileDevice::NoError &&
            std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0;
  // The file would be hidden where the file system has such an attribute;
  // Linux has none (a leading dot would change its name).
  if (!written) QFile::remove(temporary);
  return written;
}

// A library file that is there and not empty.  Anything else that is there
// is the player's to mend: the program says which operation it could not
// find rather than overwrite it.
bool usableCopyAt(const QString &path) {
  const QFileInfo file(path);
  return file.exists() && file.size() > 0;
}

}  // namespace


QString SkinLibrary::EnsureSkinLibrary() {
  const QString path = config_.programDir + u'/' + QLatin1String(kSkinLibraryName);
  if (usableCopyAt(path) || writeCarriedCopy(path)) return path_ = path;
  // The program's directory is read-only: keep the library per user instead,
  // so an installed copy still starts.  A package upgrade replaces the
  // program but not the copy in each player's folder, so that copy is
  // rewritten whenever it is not the carried one.  If it cannot be, the old
  // copy is still better than none.
  const QString fallback = config_.fallbackDir + u'/' + QLatin1String(kSkinLibraryName);
  if (!config_.fallbackDir.isEmpty() && !holdsCarriedCopy(fallback)) writeCarriedCopy(fallback);
  return path_ = QFileInfo::exists(fallback) ? fallback : path;
}

void *SkinLibrary::resolve(const char *operation) {
  if (path_.isEmpty()) EnsureSkinLibrary();
  if (path_ != loadedPath_) {
    // An absolute path: no library search path is consulted.  A handle once
    // opened stays open: the skin it applied is still in use.
    const QByteArray file = QFile::encodeName(QFileInfo(path_).absoluteFilePath());
    handle_ = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    loadedPath_ = path_;
  }
  void *symbol = handle_ ? dlsym(handle_, operation) : nullptr;
  if (!symbol && config_.fail) config_.fail(missingOperationMessage(operation));
  return symbol;
}

}  // namespace numvella
