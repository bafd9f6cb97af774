// What another user leaves in a shared program folder under imageformats/:
// a Qt image plugin that claims PNG, so Qt would ask it before its own
// reader.  Its code runs as whoever loads it; here it only leaves a mark, at
// the path the test gives, when the library is loaded and when the plugin is
// made.
#include <QImageIOPlugin>
#include <cstdio>
#include <cstdlib>

namespace {

void LeaveMark() {
  if (const char *mark = std::getenv("NUMVELLA_TEST_STRANGER_MARK")) {
    if (std::FILE *f = std::fopen(mark, "w")) std::fclose(f);
  }
}

__attribute__((constructor)) void RunsAsThePlayer() { LeaveMark(); }

}  // namespace

class StrangerPngPlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "stranger_image_plugin.json")

 public:
  StrangerPngPlugin() { LeaveMark(); }
  // Reads nothing, so the game's pictures still come from Qt's own reader.
  Capabilities capabilities(QIODevice *, const QByteArray &) const override { return {}; }
  QImageIOHandler *create(QIODevice *, const QByteArray &) const override { return nullptr; }
};

#include "stranger_image_plugin.moc"
