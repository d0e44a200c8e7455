#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// Runs a blocking piece of work (a probe, a key-frame read: a child process and its wait) on a
// thread of its own while the calling GUI thread keeps turning its event loop: timers fire, the
// media backend starts its video output, windows repaint. User input waits until the work is done,
// and the cursor shows that the program is busy meanwhile. The call itself returns only when the
// work has ended, so a flow that needs the answer reads on as if it had waited in place.
namespace background {

// Runs `work` as described; an exception it throws is thrown again on the calling thread.
void run_keeping_events(const std::function<void()>& work);

// The same, handing back what `work` returned.
template <typename Work>
auto call(Work&& work) -> std::invoke_result_t<Work>
{
    using Result = std::invoke_result_t<Work>;
    std::optional<Result> result;
    run_keeping_events([&] { result.emplace(std::forward<Work>(work)()); });
    return std::move(*result);
}

} // namespace background
