// What the clerk reads on the real form: the query-by-example dialog shows its titles whole and
// keeps the field reached by Tab in sight, and a pasted page in the amount gives a box within the
// screen.
#include "fixtures/FormFixture.h"
#include "fixtures/Modal.h"
#include "suite/KSDBQbe.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StdCtrls.h"
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class Readable : public TFormTest {};

TEST_P(Readable, QueryDialogShowsItsTitlesWholeAndFollowsTab)
{
    bool shown = false;
    WhenShownAs<TKSDBQbeDialog>(
        [&](TKSDBQbeDialog& d) {
            ASSERT_GT(d.RowCount(), 14) << "more fields than fit: the list scrolls";
            const TEdit* first = d.Desde(QStringLiteral("COD_GRUN"));
            ASSERT_NE(first, nullptr);
            // Each title fits before its first box.
            for (QLabel* l : d.Widget()->findChildren<QLabel*>()) {
                if (!l->parentWidget()
                    || !qobject_cast<QScrollArea*>(l->parentWidget()->parentWidget()->parentWidget()))
                    continue;
                const int need = l->fontMetrics().horizontalAdvance(l->text());
                EXPECT_GE(l->width(), need) << qPrintable(l->text());
                EXPECT_LE(l->x() + need, first->Widget()->x()) << qPrintable(l->text());
            }
            EXPECT_LE(d.Widget()->frameGeometry().width(), d.Widget()->screen()->availableGeometry().width());
            // Tab from the first box to the last: every box reached is in sight.
            auto* area = d.Widget()->findChild<QScrollArea*>();
            ASSERT_NE(area, nullptr);
            const_cast<TEdit*>(first)->SetFocus();
            QTest::qWait(0);
            int outOfSight = 0, reached = 0, lowest = 0;
            for (int i = 0; i < 2 * d.RowCount(); ++i) {
                QWidget* w = QApplication::focusWidget();
                if (w && area->widget()->isAncestorOf(w)) {
                    ++reached;
                    const QRect r(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
                    if (!area->viewport()->rect().contains(r))
                        ++outOfSight;
                }
                lowest = std::max(lowest, area->verticalScrollBar()->value());
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            EXPECT_GT(reached, 20);
            EXPECT_EQ(outOfSight, 0);
            EXPECT_GT(lowest, 0) << "the list scrolled to the later fields";
            d.BtnCancelar()->Click();
        },
        &shown);
    F->DBQbe1->Click();
    EXPECT_TRUE(shown);
}

// A 10,000-character paste into the amount: the message quotes its start only (the box that
// shows it is measured in the platform's tests), and the record keeps the clerk's typing.
TEST_P(Readable, APastedPageInTheAmountIsQuotedShortAndKept)
{
    Tecla(Qt::Key_Insert);
    ASSERT_EQ(Q->State(), dsInsert);
    F->DBEValSubs->SetFocus();
    const QString paste = QString(10000, u'8');
    F->DBEValSubs->LineEdit()->setText(paste);
    Tecla(Qt::Key_Tab);
    ASSERT_EQ(FMessages.Count(), 1) << Mensajes().substr(0, 300);
    const QString text = FMessages.Texts().constFirst();
    EXPECT_TRUE(text.contains(QString(60, u'8') + QStringLiteral("…»"))) << qPrintable(text.left(200));
    EXPECT_LT(text.size(), 300);
    EXPECT_EQ(SplitMessage(text).Main, text) << "short enough to show whole";
    EXPECT_EQ(F->DBEValSubs->Text(), paste) << "the typed value stays for the clerk to mend";
    EXPECT_EQ(F->FocusedControl(), F->DBEValSubs) << NombreFoco();
    EXPECT_EQ(Q->State(), dsInsert);
}

NMPASAL_BOTH_ENGINES(Readable);

}  // namespace
