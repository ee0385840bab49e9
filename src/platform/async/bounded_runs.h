#pragma once

#include <QCoro/QCoroTask>
#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

// Runs job(0) … job(count - 1) with at most `maxInFlight` of them at one
// time, each next one started as soon as one ends, and completes when all
// have. For work that holds an outside resource while it runs (a socket and
// a name look-up per probe): started all at once, tens of thousands of them
// would pass the process's descriptor limit, and every other file or
// socket of the process would fail meanwhile.
//
// A job's failure ends only that job; `job` is called on this thread.
namespace boundedruns_detail {

struct Queue {
    qsizetype next = 0;
    qsizetype count = 0;
    std::function<QCoro::Task<void>(qsizetype)> job;
};

inline QCoro::Task<void> worker(std::shared_ptr<Queue> queue)
{
    while (queue->next < queue->count) {
        const qsizetype index = queue->next++;
        try {
            co_await queue->job(index);
        } catch (...) {
            // one job's failure is its own
        }
    }
}

} // namespace boundedruns_detail

inline QCoro::Task<void> runBounded(qsizetype count, int maxInFlight, std::function<QCoro::Task<void>(qsizetype)> job)
{
    auto queue = std::make_shared<boundedruns_detail::Queue>();
    queue->count = count;
    queue->job = std::move(job);
    const qsizetype workers = std::min<qsizetype>(count, std::max(1, maxInFlight));
    std::vector<QCoro::Task<void>> running;
    running.reserve(size_t(workers));
    // Started before the first is awaited: they run side by side.
    for (qsizetype w = 0; w < workers; ++w)
        running.push_back(boundedruns_detail::worker(queue));
    for (auto &task : running)
        co_await std::move(task);
}
