// Collects the message boxes shown while the object lives, instead of printing them; each box is
// answered with a chosen button (IDOK unless told otherwise).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/LinuxHooks.h"

struct CapturedBox {
    std::string caption;
    std::string text;
    UINT type;
};

class ScopedMessageBoxCapture {
public:
    explicit ScopedMessageBoxCapture(int answer = IDOK);
    ~ScopedMessageBoxCapture();
    ScopedMessageBoxCapture(const ScopedMessageBoxCapture&) = delete;
    ScopedMessageBoxCapture& operator=(const ScopedMessageBoxCapture&) = delete;

    const std::vector<CapturedBox>& Boxes() const { return m_boxes; }
    // Just the texts, in the order shown.
    std::vector<std::string> Texts() const;
    void Clear() { m_boxes.clear(); }
    // Runs action while each later box is shown, to look at the state it is shown under; an
    // empty action stops that.
    void WhileShown(std::function<void()> action) { m_whileShown = std::move(action); }

private:
    std::vector<CapturedBox> m_boxes;
    std::function<void()> m_whileShown;
    MessageBoxHandler m_previous;
};
