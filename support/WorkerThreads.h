#pragma once
// Threads that nobody joins, for work that ends on its own (a job's run). A thread that finished
// its work waits a while for more before it ends, so that a queue of small files does not pay
// for a new thread, and its stack faulted in afresh, for every file.
#include <functional>

namespace Korbex::Threading {

// Runs `work` on a thread of its own: a waiting one when there is one, else a new one. False,
// with `work` not run, when no thread could be started. `work` must not throw; whatever it
// holds is released as soon as it returns.
bool runDetached(std::function<void()> work);

}  // namespace Korbex::Threading
