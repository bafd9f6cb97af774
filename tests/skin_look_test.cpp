// The skin library from the program's side of its C interface: the real
// library, loaded from disk, hands its look to this executable's own
// NumvellaSkinHost_Apply, which records what it is given.  No Qt window and
// no style: what the library passes is checked field by field.
#include <gtest/gtest.h>

#include <QFile>
#include <QLibrary>
#include <vector>

#include "skin/library/skin_format.h"
#include "skinh_export.h"
#include "skinh_look.h"
#include "support/skin_file.h"

namespace {

std::vector<SkinhLook> handedOver;
int hostAnswer = 0;

}  // namespace

SKINH_EXPORT int NumvellaSkinHost_Apply(const SkinhLook *look) {
  handedOver.push_back(*look);
  return hostAnswer;
}

namespace {

using AttachRes = int (*)(const unsigned char *, int, const char *, int, int, int);
using SetAero = int (*)(int);

std::vector<unsigned char> committedSkin(int number) {
  QFile file(QStringLiteral(NUMVELLA_SKIN_DIR "/skin%1.she").arg(number, 2, 10, QLatin1Char('0')));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  const QByteArray bytes = file.readAll();
  return {bytes.begin(), bytes.end()};
}

struct SkinLook : ::testing::Test {
  static void SetUpTestSuite() {
    library = new QLibrary(QStringLiteral(SKIN_LIBRARY));
    ASSERT_TRUE(library->load()) << library->errorString().toStdString();
    attachRes = reinterpret_cast<AttachRes>(library->resolve("SkinH_AttachRes"));
    setAero = reinterpret_cast<SetAero>(library->resolve("SkinH_SetAero"));
  }
  // Left loaded, as the program leaves it.
  static inline QLibrary *library = nullptr;
  static inline AttachRes attachRes = nullptr;
  static inline SetAero setAero = nullptr;

  int attach(const std::vector<unsigned char> &skin) { return attachRes(skin.data(), int(skin.size()), "", 0, 0, 0); }

  // A known start whatever ran before: skin 2 attached, the glass off, nothing recorded.
  void SetUp() override {
    ASSERT_TRUE(attachRes && setAero);
    hostAnswer = 0;
    ASSERT_EQ(attach(committedSkin(2)), 0);
    ASSERT_EQ(setAero(0), 0);
    handedOver.clear();
  }
};

void expectLookOf(const SkinhLook &look, const std::vector<unsigned char> &file, bool aero) {
  skinh::Skin skin;
  ASSERT_TRUE(skinh::parseSkin(file.data(), file.size(), skin));
  EXPECT_EQ(look.size, sizeof(SkinhLook));
  EXPECT_EQ(look.version, SKINH_LOOK_VERSION);
  EXPECT_EQ(look.aero != 0, aero);
  EXPECT_EQ(look.radius, skin.radius);
  for (int role = 0; role < SKINH_ROLE_COUNT; ++role) {
    const SkinhRgba &c = look.colours[role];
    EXPECT_EQ(skinh::Colour(c.r, c.g, c.b, c.a), skin.colours[role]) << "role " << role;
  }
}

TEST_F(SkinLook, EachFieldOfTheSkinReachesTheProgramAndTheGlassSwitchHandsItOverAgain) {
  // Eleven different colours, so a role out of place shows.
  std::array<skinh::Colour, skinh::RoleCount> colours{};
  for (int role = 0; role < skinh::RoleCount; ++role)
    colours[role] = {std::uint8_t(10 + role), std::uint8_t(100 + role), std::uint8_t(200 + role),
                     std::uint8_t(250 - role)};
  const auto made = numvella::testing::SkinFile(colours, 17, "测试皮肤");
  const auto committed = committedSkin(11);

  ASSERT_EQ(attach(made), 0);
  ASSERT_EQ(handedOver.size(), 1u);
  expectLookOf(handedOver[0], made, false);

  ASSERT_EQ(attach(committed), 0);
  ASSERT_EQ(setAero(1), 0);
  ASSERT_EQ(handedOver.size(), 3u);
  expectLookOf(handedOver[2], committed, true);
  EXPECT_EQ(setAero(1), 0);
  EXPECT_EQ(handedOver.size(), 3u) << "the same switch again hands nothing over";
}

TEST_F(SkinLook, WhatIsNotASkinNeverReachesTheProgram) {
  const auto good = committedSkin(5);
  auto damaged = good;
  damaged.back() ^= 1;  // the checksum no longer agrees
  const struct {
    const char *what;
    const unsigned char *data;
    int size;
    int status;
  } cases[] = {
      {"nothing asked for", good.data(), 0, 0},
      {"a negative size", good.data(), -1, 1},
      {"no data", nullptr, 10, 1},
      {"a damaged skin", damaged.data(), int(damaged.size()), 2},
      {"a skin cut short", good.data(), int(good.size()) - 1, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(attachRes(c.data, c.size, "", 0, 0, 0), c.status);
    EXPECT_TRUE(handedOver.empty());
  }
}

TEST_F(SkinLook, ALookTheProgramRefusesLeavesTheCurrentSkinAttached) {
  hostAnswer = 1;
  EXPECT_EQ(attach(committedSkin(20)), 3);
  EXPECT_EQ(setAero(1), 1) << "the current skin, handed over again, was refused too";
  hostAnswer = 0;
  handedOver.clear();
  ASSERT_EQ(setAero(0), 0);
  ASSERT_EQ(handedOver.size(), 1u);
  expectLookOf(handedOver[0], committedSkin(2), false);
}

}  // namespace
