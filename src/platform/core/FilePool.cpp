#include "platform/core/FilePool.h"

namespace zelvo::FilePool {

namespace {
// Enough for the library's posters and durations to overlap with a listing; few enough that threads
// caught by a hung mount stay a handful.
constexpr int kThreads = 4;
} // namespace

QThreadPool& pool() {
    // Never destroyed: destroying a pool waits for its threads, and one may be held by a file system.
    static QThreadPool* files = [] {
        auto* created = new QThreadPool;
        created->setObjectName(QStringLiteral("zelvo.archivos"));
        created->setMaxThreadCount(kThreads);
        return created;
    }();
    return *files;
}

} // namespace zelvo::FilePool
