// The window a clerk sees while the database takes its time: after about a second, a progress
// window with Cancelar, the rest of the program kept drawn but closed to input meanwhile.
#pragma once
#include "platform_export.h"
#include "platform/db/Wait.h"
#include <QPointer>

#include <QProgressDialog>

class PLATFORM_EXPORT TWaitProgress : public IWaitObserver {
public:
    static constexpr std::chrono::milliseconds kShowAfter{1000};
    ~TWaitProgress() override;
    bool Waiting(const QString& what, std::chrono::milliseconds elapsed) override;
    void WaitEnded() override;
    // The window of the wait going on, if it shows.
    QProgressDialog* Dialog() const { return FDialog; }

private:
    QPointer<QProgressDialog> FDialog;
};

// Registers the program's one progress window as the observer of every database wait.
PLATFORM_EXPORT TWaitProgress& InstallWaitProgress();
