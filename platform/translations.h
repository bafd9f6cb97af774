// Qt's own texts in Chinese.
#pragma once

namespace numvella {

// The message box's button and the edit boxes' context menus come from Qt,
// in English unless a translation is installed.  The program speaks only
// Chinese, so Qt's Chinese texts are installed whatever the user's locale.
// Returns false, changing nothing, when the translation is not there.
bool InstallChineseTranslations();

}  // namespace numvella
