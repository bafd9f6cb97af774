#pragma once

namespace numvella {

class Program;
class SkinLibrary;

// The main window's created event: skin, intro, score and time budget.
void StartUp(Program &program);

// The built-in skin the program applies at start-up.
inline constexpr int kAppliedSkin = 2;

// Applies the built-in skin with this number (1 to 33; any other number
// passes no data).  False when the program has been stopped.
bool ApplySkin(SkinLibrary &library, int number);

// What start-up asks of the skin library, in order: sent ahead by main
// while the display connects, then called by StartUp, which takes the
// answers.
bool AskForTheSkin(SkinLibrary &library);

}  // namespace numvella
