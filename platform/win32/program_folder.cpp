/*
 * Returns the running program's folder, links resolved, or empty when its path cannot be had.
 */
#include <windows.h>

#include <QFileInfo>
#include <string>

#include "platform/program_folder.h"

namespace numvella {

QString ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (length == 0) return {};
    // A length equal to the buffer size means the path was cut short.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);  // cut short: a longer path
  }
  const QString program = QFileInfo(QString::fromStdWString(path)).canonicalFilePath();
  return program.isEmpty() ? QString() : QFileInfo(program).path();
}

}  // namespace numvella
