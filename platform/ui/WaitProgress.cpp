#include "platform/ui/WaitProgress.h"
#include "platform/ui/Forms.h"
#include <QApplication>
#include <QProgressDialog>
#include <QThread>

TWaitProgress::~TWaitProgress() { delete FDialog; }

bool TWaitProgress::Waiting(const QString& what, std::chrono::milliseconds elapsed)
{
    // A wait the clerk does not notice shows nothing and lets no event in.
    if (elapsed < kShowAfter || !qobject_cast<QApplication*>(QCoreApplication::instance())
        || QThread::currentThread() != QCoreApplication::instance()->thread())
        return true;
    if (!FDialog) {
        FDialog = new QProgressDialog(what, QStringLiteral("Cancelar"), 0, 0, QApplication::activeWindow());
        FDialog->setWindowTitle(Application->Title());
        // Drawn and answering, but nothing else can be clicked or typed into while the call waits:
        // the call is still one the program makes and waits for.
        FDialog->setWindowModality(Qt::ApplicationModal);
        FDialog->setAutoClose(false);
        FDialog->setAutoReset(false);
        FDialog->setMinimumDuration(0);
        FDialog->show();
    } else if (FDialog->labelText() != what) {
        FDialog->setLabelText(what);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
    return FDialog && !FDialog->wasCanceled();
}

void TWaitProgress::WaitEnded()
{
    // A wait on another thread (the connection's own) never had the window.
    if (!QCoreApplication::instance() || QThread::currentThread() != QCoreApplication::instance()->thread())
        return;
    if (FDialog) {
        FDialog->hide();
        FDialog->deleteLater();
    }
    FDialog = nullptr;
}

TWaitProgress& InstallWaitProgress()
{
    // An object, not a pointer: it goes with the library when the host unloads the module.
    static struct TInstalled {
        TWaitProgress Progress;
        TInstalled() { SetWaitObserver(&Progress); }
        ~TInstalled() { SetWaitObserver(nullptr); }
    } installed;
    return installed.Progress;
}
