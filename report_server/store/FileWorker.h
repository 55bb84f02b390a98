#pragma once
// One thread that does the report server's slow file work (copies and their
// syncs, job files) off its event loop, one piece after another in the order
// given; each piece's result comes back to the thread that made this object by a
// queued call, so the loop answers every client meanwhile. Owns its thread: the
// destructor tells the piece under way to stop (Stopping), drops the pieces not
// begun and joins; results not yet delivered then are dropped. A piece must
// touch nothing of the loop's; its result is handed over by value.

#include "platform/loop/CallTarget.h"

#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class FileWorker {
public:
    // threadName: the thread's name as the system shows it (at most 15 bytes).
    explicit FileWorker(std::string threadName);
    ~FileWorker();
    FileWorker(const FileWorker&) = delete;
    FileWorker& operator=(const FileWorker&) = delete;

    // Runs work on the worker after the pieces given before; done(result) then
    // runs on this object's thread, unless this object has gone. A piece that
    // throws is logged and delivers Result{}, which must mean its failure.
    template <typename Result>
    void Run(std::function<Result(const FileWorker&)> work, std::function<void(Result)> done)
    {
        ++m_pending;
        Queue([this, work = std::move(work), done = std::move(done)] {
            auto result = std::make_shared<Result>();
            try {
                *result = work(*this);
            } catch (const std::exception& e) {
                LogFailure(e.what());
            } catch (...) {
                LogFailure("unknown exception");
            }
            platform::PostCall(m_target, [this, done, result] {
                --m_pending;
                done(std::move(*result));
            });
        });
    }

    // True once the destructor asked the work under way to stop (worker side).
    bool Stopping() const { return m_stopping.load(); }
    // Pieces given and not yet delivered back (this object's thread).
    std::size_t Pending() const { return m_pending; }

private:
    void Queue(std::function<void()> piece);
    void LogFailure(const char* what) const;
    void Loop();

    QObject m_anchor;  // results are delivered on its thread and die with it
    platform::CallTarget m_target{&m_anchor};
    std::string m_name;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_pieces;
    std::atomic<bool> m_stopping{false};
    std::size_t m_pending = 0;
    std::thread m_thread;
};
