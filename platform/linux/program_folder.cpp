#include <sys/auxv.h>

#include <QFileInfo>

#include "platform/program_folder.h"

namespace numvella {

QString ProgramFolder() {
  // Started through the dynamic loader ("ld.so path/numvella", as from a
  // noexec stick), the kernel ran the loader itself, which then has no
  // loader of its own: the kernel's link names the loader, and the
  // program's own file is not known.
  if (getauxval(AT_BASE) == 0) return {};
  // The link the kernel keeps to the running program, which Qt reads too.
  const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  return program.isEmpty() ? QString() : QFileInfo(program).path();
}

}  // namespace numvella
