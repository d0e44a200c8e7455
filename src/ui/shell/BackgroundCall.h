#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QObject;

// Runs a blocking piece of work (a probe, a key-frame read: a child process and its wait) on a
// thread of its own and hands what came of it to a continuation on the GUI thread. Nothing waits:
// the calling flow returns at once and goes on in the continuation, which checks that the
// operation it belongs to still runs (EditorSession::holds) before it uses the result.
namespace background {

// What came of the work: its value, or the exception it threw.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr failure;
    // The value; the work's exception is thrown again here.
    const T& get() const
    {
        if (failure)
            std::rethrow_exception(failure);
        return *value;
    }
};

// Starts `work` on a thread of its own; `done` runs on `context`'s thread once it has ended, and
// not at all when `context` is gone by then. Called on the GUI thread: the cursor shows that the
// program is busy until then.
void start(QObject* context, std::function<void()> work, std::function<void()> done);

// The same for work nobody waits for (a clean-up): the cursor stays as it is.
void start_unseen(QObject* context, std::function<void()> work, std::function<void()> done);

// The same, handing `done` an Outcome of what `work` returned.
template <typename Work, typename Done>
void run(QObject* context, Work work, Done done)
{
    using Result = std::invoke_result_t<Work>;
    auto outcome = std::make_shared<Outcome<Result>>();
    start(
        context,
        [outcome, work = std::move(work)]() mutable {
            try {
                outcome->value.emplace(work());
            } catch (...) {
                outcome->failure = std::current_exception();
            }
        },
        [outcome, done = std::move(done)]() mutable { done(*outcome); });
}

// How many pieces of work have started and not yet been handed to their continuation.
int running_count();
// For the end of the process: waits at most `timeout_ms` for the threads still running; true when
// none is left.
bool wait_for_all(int timeout_ms);

} // namespace background
