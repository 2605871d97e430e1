#include "properties/EngineState.h"

namespace {
// One thread only (the client's apartment), so a plain integer is enough.
int32_t g_engineState = kEngineNotStarted;
}  // namespace

int32_t GetEngineState() { return g_engineState; }
void SetEngineState(int32_t state) { g_engineState = state; }
