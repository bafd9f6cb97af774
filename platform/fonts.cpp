#include "platform/fonts.h"

#include <dlfcn.h>

#include <QFont>
#include <QStringList>
#include <thread>

namespace numvella {

namespace {

std::thread &configurationReader() {
  static std::thread reader;
  return reader;
}

}  // namespace

void StartReadingFontConfiguration() {
  // Qt's own font database is built on fontconfig, which Qt has already
  // loaded with itself: look the library up without loading anything, and do
  // nothing where Qt uses another font back end.  FcInit is safe to call from
  // any thread; a later call from Qt finds the configuration ready.
  void *library = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (!library) return;
  auto init = reinterpret_cast<int (*)()>(dlsym(library, "FcInit"));
  if (!init || configurationReader().joinable()) return;
  configurationReader() = std::thread([init] { init(); });
}

void InstallFontSubstitutions() {
  // Two threads must never both read the configuration: fontconfig would
  // not fail, but do the work twice.
  if (configurationReader().joinable()) configurationReader().join();

  // WenQuanYi Micro Hei first: its line height is close to the original
  // face's, so three lines of hint text still fit their label.
  QFont::insertSubstitutions(QStringLiteral("微软雅黑"),
                             {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                              QStringLiteral("Noto Sans CJK JP")});
  // The mono face of the same font file as above: one CJK font in memory
  // rather than two.
  QFont::insertSubstitutions(QStringLiteral("新宋体"),
                             {QStringLiteral("WenQuanYi Micro Hei Mono"), QStringLiteral("Noto Sans Mono CJK SC"),
                              QStringLiteral("Noto Serif CJK SC")});
  QFont::insertSubstitutions(QStringLiteral("Arial Black"),
                             {QStringLiteral("Lato Black"), QStringLiteral("Lato"), QStringLiteral("DejaVu Sans")});
}

}  // namespace numvella
