// What every platform shares: the operations' signatures and the failure
// text.  Finding, writing and loading the file is each platform's own
// (skin_library_posix.cpp, skin_library_win32.cpp).
#include "platform/skin_library.h"

namespace numvella {

SkinLibrary::SkinLibrary(Config config) : config_(std::move(config)) {}

QString SkinLibrary::missingOperationMessage(const char *operation) {
  return QStringLiteral("运行时出错!\r\n\r\n错误信息：无法找到指定DLL库文件“%1”中的输出命令“%2”\r\n")
      .arg(QLatin1String(kSkinLibraryName), QLatin1String(operation));
}

void SkinLibrary::stop(const char *operation) {
  if (config_.explain && !cause_.isEmpty()) config_.explain(cause_);
  if (config_.fail) config_.fail(missingOperationMessage(operation));
}

bool SkinLibrary::SetAero(int on) {
  auto fn = reinterpret_cast<int (*)(int)>(resolve("SkinH_SetAero"));
  if (!fn) return false;
  fn(on);
  return true;
}

bool SkinLibrary::AttachRes(const QByteArray &data, const char *password, int a, int b, int c) {
  auto fn = reinterpret_cast<int (*)(const unsigned char *, int, const char *, int, int, int)>(
      resolve("SkinH_AttachRes"));
  if (!fn) return false;
  fn(reinterpret_cast<const unsigned char *>(data.constData()), int(data.size()), password, a, b, c);
  return true;
}

}  // namespace numvella
