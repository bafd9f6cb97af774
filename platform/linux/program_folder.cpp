#include <QFileInfo>

#include "platform/program_folder.h"

namespace numvella {

QString ProgramFolder() {
  // The link the kernel keeps to the running program, which Qt reads too.
  const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  return program.isEmpty() ? QString() : QFileInfo(program).path();
}

}  // namespace numvella
