#include "server/ModuleState.h"

#include "server/QueryOstrelIds.h"

namespace {

thread_local ModuleState* t_current = nullptr;

std::string LoadProjectName(HINSTANCE instance) {
#if defined(_WIN32)
    char text[256] = {};
    const int length = LoadStringA(instance, queryostrel::kProjectNameId, text, sizeof text);
    if (length > 0) return std::string(text, static_cast<size_t>(length));
#else
    (void)instance;
#endif
    return queryostrel::kProjectName;
}

}  // namespace

ModuleState& ThisModuleState() {
    static ModuleState state;
    if (state.projectName.empty()) state.projectName = LoadProjectName(state.instance);
    return state;
}

void SetModuleInstance(HINSTANCE instance) {
    ModuleState& state = ThisModuleState();
    state.instance = instance;
    state.projectName = LoadProjectName(instance);
}

ModuleState* CurrentModuleState() { return t_current; }

ModuleStateGuard::ModuleStateGuard(ModuleState& state) : m_previous(t_current) { t_current = &state; }

ModuleStateGuard::~ModuleStateGuard() { t_current = m_previous; }

int ShowModuleMessage(const std::string& text, UINT type) {
    const ModuleState* state = CurrentModuleState();
    const char* caption = state ? state->projectName.c_str() : nullptr;
    return MessageBoxA(nullptr, text.c_str(), caption, type);
}
