#include "updates/EnginePolicy.h"

EnginePolicy MainProgramPolicy() {
  EnginePolicy policy;
  return policy;
}
