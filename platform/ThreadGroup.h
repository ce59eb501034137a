#pragma once
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

// Threads that are all joined when the group goes, so that no stage can end
// with a worker of its own still running.
class ThreadGroup {
public:
    ThreadGroup() = default;
    ~ThreadGroup() { JoinAll(); }
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // False when no thread could be started for `body`.
    template <typename F>
    bool Start(F&& body)
    {
        try {
            threads_.emplace_back(std::forward<F>(body));
            return true;
        } catch (...) {
            return false;
        }
    }
    // Up to n threads each running a copy of `body`; how many started.
    template <typename F>
    std::size_t StartCopies(unsigned n, const F& body)
    {
        std::size_t started = 0;
        for (unsigned i = 0; i < n && Start(body); ++i)
            ++started;
        return started;
    }
    void JoinAll()
    {
        for (std::thread& t : threads_)
            if (t.joinable())
                t.join();
        threads_.clear();
    }

private:
    std::vector<std::thread> threads_;
};

// body(0) .. body(n - 1), each on a thread of its own where one can be
// started, the rest and body(0) on the calling thread; returns when all are
// done. body must not throw.
template <typename F>
void RunOnThreads(unsigned n, const F& body)
{
    ThreadGroup helpers;
    unsigned t = 1;
    while (t < n && helpers.Start([&body, t] { body(t); }))
        ++t;
    for (unsigned u = t; u < n; ++u)
        body(u);
    if (n > 0)
        body(0);
}
