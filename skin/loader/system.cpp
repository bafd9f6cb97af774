// What the system interface offers that is built on its own functions, the
// same on every system.
#include "skin/loader/system.h"

namespace numvella::library_system {

bool HoldsBytes(const QString &path, const QByteArray &bytes) {
  if (Inspect(path) != Entry::File) return false;
  QString error;
  OpenFile file = Open(path, false, error);
  if (!file.isOpen()) return false;
  const std::optional<QByteArray> content = ReadWhole(file, bytes.size());
  return content && *content == bytes;
}

}  // namespace numvella::library_system
