// nmpasal-host's own main with one addition: at the first paint of the window with the module in
// it, the moment is written to standard output (CLOCK_MONOTONIC, nanoseconds, comparable with the
// starting process's clock) and the program ends. NMPASAL_BENCH_GRAB=FILE also saves that picture.
#include "host/HostMain.h"
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace {

long long Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

class TFirstPaint : public QObject {
public:
    using QObject::QObject;
    long long Started = 0;

protected:
    bool eventFilter(QObject* obj, QEvent* e) override
    {
        if (FDone || e->type() != QEvent::UpdateRequest)
            return false;
        auto* window = qobject_cast<QMainWindow*>(obj);
        // The caption names the module once it is embedded.
        if (!window || !window->isVisible() || !window->windowTitle().startsWith(u"Teruvo - "))
            return false;
        FDone = true;
        // Painted and flushed before the clock is read.
        static_cast<QObject*>(window)->event(e);
        const long long painted = Now();
        std::printf("app %lld\npintado %lld\n", Started, painted);
        std::fflush(stdout);
        const QString grab = qEnvironmentVariable("NMPASAL_BENCH_GRAB");
        if (!grab.isEmpty())
            window->grab().toImage().save(grab);
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        return true;
    }

private:
    bool FDone = false;
};

}  // namespace

int main(int argc, char** argv)
{
    return HostMain(argc, argv, [] {
        auto* watch = new TFirstPaint(qApp);
        watch->Started = Now();
        qApp->installEventFilter(watch);
    });
}
