// An automation driver on a client's IDispatch that never owns it: attaching takes no
// reference and detaching releases none. The client keeps its object alive while it is used.
#pragma once

#include <utility>

#include "platform/Platform.h"

class DispatchDriver {
public:
    DispatchDriver() = default;
    DispatchDriver(const DispatchDriver&) = delete;
    DispatchDriver& operator=(const DispatchDriver&) = delete;

    void AttachDispatch(IDispatch* dispatch) { m_dispatch = dispatch; }
    IDispatch* DetachDispatch() { return std::exchange(m_dispatch, nullptr); }
    IDispatch* Dispatch() const { return m_dispatch; }
    explicit operator bool() const { return m_dispatch != nullptr; }

private:
    IDispatch* m_dispatch = nullptr;
};
