// The skin library loaded by a program that exports no
// NumvellaSkinHost_Apply: it has nowhere to hand a skin, says so, and
// neither call crashes.
#include <gtest/gtest.h>

#include <QFile>
#include <QLibrary>

TEST(SkinLibraryWithoutHost, RefusesEverySkinAndCrashesNowhere) {
  QLibrary library(QStringLiteral(SKIN_LIBRARY));
  ASSERT_TRUE(library.load()) << library.errorString().toStdString();
  auto attachRes = reinterpret_cast<int (*)(const unsigned char *, int, const char *, int, int, int)>(
      library.resolve("SkinH_AttachRes"));
  auto setAero = reinterpret_cast<int (*)(int)>(library.resolve("SkinH_SetAero"));
  ASSERT_TRUE(attachRes && setAero);
  QFile file(QStringLiteral(NUMVELLA_SKIN_DIR "/skin02.she"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray skin = file.readAll();
  const auto *data = reinterpret_cast<const unsigned char *>(skin.constData());

  EXPECT_EQ(setAero(1), 0) << "remembered for later";
  EXPECT_EQ(attachRes(data, int(skin.size()), "", 0, 0, 0), 3);
  EXPECT_EQ(setAero(0), 0) << "no skin was attached to hand over again";
  EXPECT_EQ(attachRes(data, 5, "", 0, 0, 0), 2) << "what is not a skin is still told apart";
}
