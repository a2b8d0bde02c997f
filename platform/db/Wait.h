// Every wait on a database goes through one loop: bounded, watched by the user interface and
// cancellable. The server side knows no widgets; the interface registers an observer.
#pragma once
#include "platform_export.h"
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class PLATFORM_EXPORT IWaitObserver {
public:
    virtual ~IWaitObserver() = default;
    // Called about every 50 ms while a wait lasts. False asks the wait to end (the user cancelled).
    virtual bool Waiting(const QString& what, std::chrono::milliseconds elapsed) = 0;
    // After the wait, however it ended; only when Waiting was called.
    virtual void WaitEnded() = 0;
};

// The one observer of the process (null for none); the previous one is returned.
PLATFORM_EXPORT IWaitObserver* SetWaitObserver(IWaitObserver* observer);

// How long one statement may wait for its answer, in seconds (30 unless set; the environment's
// NMPASAL_ESPERA_MAXIMA_SEGUNDOS is read once, so a host can hand its setting to the module).
PLATFORM_EXPORT int WaitLimitSeconds();
PLATFORM_EXPORT void SetWaitLimitSeconds(int seconds);
// The bounds a setting may take, and the setting's text read into seconds (nothing when invalid).
inline constexpr int kMinWaitSeconds = 1;
inline constexpr int kMaxWaitSeconds = 3600;
PLATFORM_EXPORT std::optional<int> ParseWaitSeconds(const QString& text);

enum class TWaitOutcome { Ready, Expired, Cancelled };

// Calls ready(sliceMs) until it says true; ready waits at most sliceMs for what it waits on.
// Between slices the observer is told; past limit, or when it asks, the wait ends unfinished.
PLATFORM_EXPORT TWaitOutcome WaitFor(const QString& what, std::chrono::milliseconds limit,
                                     const std::function<bool(int sliceMs)>& ready);
