/*
 * Runs a bounded polling loop on the calling thread: WaitFor hands out short slices, tells the
 * observer after each unfinished one and ends on success, expiry or refusal. The limit in force is
 * the caller's argument; the setting kept here is just stored and handed out. Nesting depth is
 * counted per thread, the observer is one for the process.
 */
#include "platform/db/Wait.h"
#include <QtGlobal>
#include <algorithm>
#include <atomic>

namespace {

constexpr int kSliceMs = 50;
constexpr int kDefaultWaitSeconds = 30;

IWaitObserver* gObserver = nullptr;
thread_local int gDepth = 0;  // the observer belongs to the thread that waits first

std::atomic<int>& Limit()
{
    static std::atomic<int> limit = [] {
        const auto fromEnvironment = ParseWaitSeconds(qEnvironmentVariable("NMPASAL_ESPERA_MAXIMA_SEGUNDOS"));
        // A missing, unreadable or out-of-range setting falls back to 30 seconds.
        return fromEnvironment.value_or(kDefaultWaitSeconds);
    }();
    return limit;
}

}  // namespace

IWaitObserver* SetWaitObserver(IWaitObserver* observer)
{
    IWaitObserver* previous = gObserver;
    gObserver = observer;
    return previous;
}

int WaitLimitSeconds() { return Limit().load(); }

// Clamps where ParseWaitSeconds refuses: 0 becomes 1 and 5000 becomes 3600.
void SetWaitLimitSeconds(int seconds) { Limit() = qBound(kMinWaitSeconds, seconds, kMaxWaitSeconds); }

std::optional<int> ParseWaitSeconds(const QString& text)
{
    bool ok = false;
    const int seconds = text.trimmed().toInt(&ok);
    if (!ok || seconds < kMinWaitSeconds || seconds > kMaxWaitSeconds)
        return std::nullopt;
    return seconds;
}

TWaitOutcome WaitFor(const QString& what, std::chrono::milliseconds limit,
                     const std::function<bool(int sliceMs)>& ready)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // A wait inside a wait (the observer runs the event loop) is not shown twice.
    struct TScope {
        // Initialised before the constructor body raises gDepth, so the outermost wait sees 0. The
        // pointer is fixed for the whole wait: the observer that heard Waiting also gets WaitEnded
        // and must live until then.
        IWaitObserver* Observer = gDepth == 0 ? gObserver : nullptr;
        bool Told = false;
        TScope() { ++gDepth; }
        ~TScope()
        {
            --gDepth;
            if (Told)
                Observer->WaitEnded();
        }
    } scope;
    for (;;) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        const auto left = limit - elapsed;
        // A limit of zero or less expires without calling ready once.
        if (left.count() <= 0)
            return TWaitOutcome::Expired;
        // The last slice shrinks to what is left: a limit of 120 ms gives about 50, 50 and 20.
        if (ready(int(std::min<qint64>(kSliceMs, left.count()))))
            return TWaitOutcome::Ready;
        if (scope.Observer) {
            scope.Told = true;
            if (!scope.Observer->Waiting(what,
                                         std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)))
                return TWaitOutcome::Cancelled;
        }
    }
}
