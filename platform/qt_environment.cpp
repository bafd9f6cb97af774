#include "platform/qt_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cmath>
#include <cstdio>

#include "platform/program_folder.h"

namespace numvella {

QString FolderQtTakesFrom(const QString &programName) {
  // As QCoreApplication::applicationFilePath reads its argv[0] when the
  // system does not say where the program is, and then the folder as
  // QCoreApplication adds it to the plugin paths: the current folder, when
  // argv[0] names nothing.
  QString path;
  if (programName.startsWith(u'/'))
    path = programName;
  else if (programName.contains(u'/'))
    path = QDir::current().absoluteFilePath(programName);
  else if (!programName.isEmpty())
    path = QStandardPaths::findExecutable(programName);
  const QFileInfo file(QDir::cleanPath(path));
  QString folder = !path.isEmpty() && file.exists() ? file.canonicalFilePath() : QString();
  folder.truncate(folder.lastIndexOf(u'/'));
  return QDir(folder).canonicalPath();
}

void KeepPluginsOutOfTheProgramFolder(const char *programName) {
  // Where the system cannot say which folder holds the program (no /proc),
  // Qt takes one from argv[0] or the current folder, neither of which can
  // be trusted: that folder is kept out instead.
  // (An empty path would be the current folder to QDir.)
  QString folder = ProgramFolder();
  folder = folder.isEmpty() ? FolderQtTakesFrom(QFile::decodeName(programName)) : QDir(folder).canonicalPath();
  if (folder.isEmpty()) return;
  const char *const variable = "QT_PLUGIN_PATH";
  const bool named = qEnvironmentVariableIsSet(variable);
  const QString players = qEnvironmentVariable(variable);
  for (const QString &path : players.split(QDir::listSeparator(), Qt::SkipEmptyParts))
    if (QDir(path).canonicalPath() == folder) return;  // the player's own choice

  // QApplication adds the program's folder to whatever list it finds, and
  // then takes away what was taken away from the list Qt had worked out
  // before.  So Qt must work that list out with the folder in it (named the
  // way the player would name it), and the folder is then taken away.
  qputenv(variable, (players.isEmpty() ? folder : players + QDir::listSeparator() + folder).toLocal8Bit());
  QStringList paths = QCoreApplication::libraryPaths();
  if (named)
    qputenv(variable, players.toLocal8Bit());
  else
    qunsetenv(variable);
  paths.removeAll(folder);
  QCoreApplication::setLibraryPaths(paths);
}

std::optional<double> UsableScaleFactor(const QString &text) {
  bool ok = false;
  const double factor = text.toDouble(&ok);  // as Qt reads it
  if (!ok || !std::isfinite(factor) || factor < 0.1 || factor > 10) return std::nullopt;
  return factor;
}

QString UsableScreenScaleFactors(const QString &setting, QStringList *dropped) {
  QStringList kept;
  bool anyUsable = false;
  for (const QString &entry : setting.split(u';')) {
    if (entry.trimmed().isEmpty()) continue;  // Qt skips these itself
    // "name=factor" (the name may hold '=' itself), or a bare factor for the
    // next screen in order.
    const qsizetype equals = entry.lastIndexOf(u'=');
    if (UsableScaleFactor(entry.mid(equals + 1))) {
      kept.append(entry);
      anyUsable = true;
      continue;
    }
    dropped->append(entry);
    // A bare factor stands for its screen: 1, the factor a screen has when
    // none is given, keeps the next ones on their screens.
    if (equals < 0) kept.append(QStringLiteral("1"));
  }
  return anyUsable ? kept.join(u';') : QString();
}

namespace {

void SayIgnored(const QString &what) {
  const QByteArray text = what.toUtf8();
  std::fprintf(stderr,
               "numvella: 已忽略 %s：缩放比例须为 0.1 到 10 之间的数 | %s ignored: a scale factor must be a number "
               "from 0.1 to 10\n",
               text.constData(), text.constData());
}

}  // namespace

void DropUnusableScaleFactors() {
  if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) {
    const QString value = qEnvironmentVariable("QT_SCALE_FACTOR");
    if (!UsableScaleFactor(value)) {
      if (!value.trimmed().isEmpty()) SayIgnored(QStringLiteral("QT_SCALE_FACTOR=\"%1\"").arg(value));
      qunsetenv("QT_SCALE_FACTOR");
    }
  }
  if (qEnvironmentVariableIsSet("QT_SCREEN_SCALE_FACTORS")) {
    QStringList dropped;
    const QString kept = UsableScreenScaleFactors(qEnvironmentVariable("QT_SCREEN_SCALE_FACTORS"), &dropped);
    for (const QString &entry : dropped) SayIgnored(QStringLiteral("QT_SCREEN_SCALE_FACTORS \"%1\"").arg(entry));
    if (kept.isEmpty())
      qunsetenv("QT_SCREEN_SCALE_FACTORS");
    else
      qputenv("QT_SCREEN_SCALE_FACTORS", kept.toLocal8Bit());
  }
  std::fflush(stderr);
}

}  // namespace numvella
