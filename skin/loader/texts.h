// What the skin library's loader says to the player, written once.
#pragma once

#include <QString>

namespace numvella {

inline constexpr char kSkinLibraryName[] = "SkinH_EL.dll";

// The error box for an operation the library cannot serve, which ends the
// game.
inline QString MissingOperationMessage(const char *operation) {
  return QStringLiteral("运行时出错!\r\n\r\n错误信息：无法找到指定DLL库文件“%1”中的输出命令“%2”\r\n")
      .arg(QLatin1String(kSkinLibraryName), QLatin1String(operation));
}

}  // namespace numvella
