// The skin library: reads a .she skin (see skin_format.h) and hands the
// program what to draw with (see skinh_look.h).
//
// The program loads this file (dlopen, LoadLibraryW) and reaches it only
// through the two C functions at the bottom; everything else has hidden
// visibility. The library draws nothing and links no window toolkit: the
// program exports one C function, found here by name in the program itself
// (host.h), and the style that draws buttons, edit boxes and scroll bars from
// the handed-over look lives in the program. So the library works the same
// whether the program's Qt is shared or linked into it, and a copy of it is
// small enough to check in full before it is loaded.
//
// No C++ exception leaves the two functions: a failure is a return value.

#include <utility>

#include "host.h"
#include "skin_format.h"
#include "skinh_export.h"
#include "skinh_look.h"

namespace {

// The file's colour order and the look's are one order.
constexpr bool sameRole(skinh::Role file, SkinhRole look) { return int(file) == int(look); }
static_assert(sameRole(skinh::Window, SKINH_WINDOW) && sameRole(skinh::WindowText, SKINH_WINDOW_TEXT) &&
              sameRole(skinh::Base, SKINH_BASE) && sameRole(skinh::Text, SKINH_TEXT) &&
              sameRole(skinh::ButtonTop, SKINH_BUTTON_TOP) && sameRole(skinh::ButtonBottom, SKINH_BUTTON_BOTTOM) &&
              sameRole(skinh::ButtonText, SKINH_BUTTON_TEXT) && sameRole(skinh::Highlight, SKINH_HIGHLIGHT) &&
              sameRole(skinh::HighlightedText, SKINH_HIGHLIGHTED_TEXT) && sameRole(skinh::Border, SKINH_BORDER) &&
              sameRole(skinh::DisabledText, SKINH_DISABLED_TEXT) && sameRole(skinh::RoleCount, SKINH_ROLE_COUNT));

struct State {
  bool aero = false;
  bool attached = false;
  skinh::Skin skin;
};

State &state() {
  static State s;
  return s;
}

SkinhLook lookOf(const skinh::Skin &skin, bool aero) {
  SkinhLook look{};
  look.size = sizeof look;
  look.version = SKINH_LOOK_VERSION;
  look.aero = aero ? 1 : 0;
  look.radius = skin.radius;
  for (int role = 0; role < skinh::RoleCount; ++role) {
    const skinh::Colour &c = skin.colours[role];
    look.colours[role] = SkinhRgba{c.r, c.g, c.b, c.a};
  }
  return look;
}

// Whether the program took the look. False when the program exports no
// side to hand it to, or refused it (it has no application yet).
bool handOver(const skinh::Skin &skin, bool aero) {
  const SkinhHostApply apply = skinh::FindHost();
  if (apply == nullptr) return false;
  const SkinhLook look = lookOf(skin, aero);
  return apply(&look) == 0;
}

}  // namespace

// Switches the translucent "glass" look on (non-zero) or off. Remembered for
// skins attached later; hands the current skin over again at once if there is
// one. Returns 0, or 1 when a skin is attached and the program did not take
// it again.
SKINH_EXPORT int SkinH_SetAero(int on) {
  State &st = state();
  const bool wanted = on != 0;
  if (st.aero == wanted) return 0;
  st.aero = wanted;
  try {
    if (st.attached && !handOver(st.skin, st.aero)) return 1;
  } catch (...) { return 1; }
  return 0;
}

#ifndef SKINH_WITHOUT_ATTACHRES
// Applies the skin in data[0 .. size) to the whole program.
//
// Returns 0 when the skin was applied, and also for size 0, which asks for
// nothing. Any other failure returns non-zero and leaves the current look as
// it was: 1 for a negative size or missing data, 2 for data that is not a
// skin, 3 when the program did not take it (it exports no
// NumvellaSkinHost_Apply, or has no application to apply it to yet). Skins
// are not encrypted, so the password is accepted and not used; the last three
// arguments are reserved.
SKINH_EXPORT int SkinH_AttachRes(const unsigned char *data, int size, const char * /*password*/, int, int, int) {
  if (size == 0) return 0;
  if (size < 0 || data == nullptr) return 1;
  try {
    skinh::Skin skin;
    if (!skinh::parseSkin(data, static_cast<std::size_t>(size), skin)) return 2;
    State &st = state();
    if (!handOver(skin, st.aero)) return 3;
    st.skin = std::move(skin);
    st.attached = true;
    return 0;
  } catch (...) { return 3; }
}
#endif
