// The program's side of the skin library: what the library reads from a skin
// (skin/library/skinh_look.h) becomes the application's look here.  The
// library itself never runs in the program: its helper process hands the
// look over (skin/loader/), and the program applies it here.
//
// A look is applied as two things that work together:
//   - the Fusion style, wrapped so that buttons, edit boxes, scroll bars, tool
//     tips and check box and radio button indicators are drawn in the skin's
//     colours, gradients and corner radius;
//   - an application palette, so that everything the style leaves to Fusion
//     (message box text, menus, selections, ...) still matches.
// There is no application style sheet: one would make Qt re-polish every
// widget through its style sheet style, at start-up and at every skin change,
// and parse the sheet each time, for what the style draws directly.
// Fonts are never touched, and neither are labels: the program's labels
// carry their own colours and fonts, often over pictures, and must keep a
// transparent background.
#pragma once

#include "skin/library/skinh_look.h"

namespace numvella {

// Applies `look` to the running application: the skin style (installed
// once, then handed each new look) and the palette. False, with nothing
// changed, when there is no QApplication, no Fusion style, or a look this
// program cannot read (an unknown version, too short, a radius out of range).
bool ApplySkinLook(const SkinhLook &look);

}  // namespace numvella
