#pragma once
// The updater's way of running the shared update engine (updates/Clsthread.h).
//
// Against the main program's engine it shows its status texts in the program
// language and worded as the updater has always shown them, saves the fetched
// list as "Tmp/Tmp.xml" at the end of every check (so that a later run knows
// which list the downloads belong to), removes "Tmp/" after every
// installation, and reads station packages by the updater's rules.
#include "updates/EnginePolicy.h"

namespace norvia {

// The texts are translated through the program catalog (core/QMLanguage.h):
// the language is chosen before the engine runs and never changed while it
// does, so the engine's thread only reads the catalog.
EnginePolicy UpdaterPolicy();

}  // namespace norvia
