// Text wrapped in a label of fixed size, as the forms have it, must end
// inside the label whatever face the system really gave it.
#pragma once

class QLabel;

namespace numvella {

// Lays the label's text out in the label's own font, the face the system
// resolved and any face its glyphs fall back to included, at the label's
// width; when the last line would end below the label, takes the font a
// pixel smaller at a time until it fits (or a smallest readable size).  The
// label's style sheet gives the size it asks for; call again after a new
// text, which starts from that size again.
void FitTextInLabel(QLabel *label);

}  // namespace numvella
