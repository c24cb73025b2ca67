#include "updates/EnginePolicy.h"

EnginePolicy MainProgramPolicy() { return EnginePolicy{}; }
