// Work posted to the calling thread's message queue, to see where code pumps messages and that it
// copes with being re-entered from there.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

class PostedTasks {
public:
    PostedTasks();
    // Posts a task; it runs (with body, if given) when a pump dispatches its message.
    void Post(std::function<void()> body = {});
    int Posted() const { return m_posted; }
    int Dispatched() const { return *m_dispatched; }

private:
    int m_posted = 0;
    std::shared_ptr<int> m_dispatched;  // shared with the tasks, which may outlive this object
};

// Pumps the calling thread's queue as a message loop does (peek with remove, translate, dispatch)
// until it is empty; returns the number of messages dispatched.
size_t PumpPendingMessages();

// Empties the calling thread's queue without dispatching anything.
void DiscardPendingMessages();
