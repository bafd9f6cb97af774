// What the process hands Qt before QApplication is built: the folders Qt
// may load plugins from, and display scale settings it can use.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace numvella {

// Qt loads plugins (image readers, input methods, platforms) from its own
// plugin folder, from what QT_PLUGIN_PATH names, and from the program's
// folder.  The last is not the player's to vouch for: a shared games folder
// that anyone may write to would run a stranger's code as the player.  Takes
// it off the list, unless QT_PLUGIN_PATH names it.  Where the system cannot
// say which folder holds the program, the folder Qt would take from
// programName (its argv[0]) instead.  Before QApplication.
void KeepPluginsOutOfTheProgramFolder(const char *programName);

// The folder Qt takes for the program's from argv[0] when the system cannot
// say (the current folder where argv[0] names nothing), canonical.
QString FolderQtTakesFrom(const QString &programName);

// A scale factor as Qt reads it from the environment, when it is a finite
// number from 0.1 to 10; outside that Qt draws an invisible window or one
// far larger than any screen.
std::optional<double> UsableScaleFactor(const QString &text);

// QT_SCREEN_SCALE_FACTORS ("f1;f2", screens in order, or "name=f;...")
// without the entries whose factor is not usable; those go to `dropped`.  A
// dropped bare factor leaves 1 in its place, so the factors after it stay
// with their screens.  Empty when no usable entry is left.
QString UsableScreenScaleFactors(const QString &setting, QStringList *dropped);

// Unsets QT_SCALE_FACTOR and drops entries of QT_SCREEN_SCALE_FACTORS that
// are not usable, with one line on standard error for each.  Before
// QApplication.
void DropUnusableScaleFactors();

}  // namespace numvella
