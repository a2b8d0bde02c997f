#include "Dialogs.h"
#include "Forms.h"
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

QString CaptionOr(const QString& caption)
{
    if (!caption.isEmpty())
        return caption;
    const QString title = Application->Title();
    return title.isEmpty() ? QCoreApplication::applicationName() : title;
}

class TBoxPresenter : public IMessagePresenter {
public:
    void ShowMessage(const QString& text) override { Box(QMessageBox::NoIcon, CaptionOr({}), text, false); }
    void ShowError(const QString& text, const QString& caption) override
    {
        Box(QMessageBox::Critical, CaptionOr(caption), text, false);
    }
    bool Confirm(const QString& text, const QString& caption) override
    {
        return Box(QMessageBox::Question, CaptionOr(caption), text, true);
    }
    TMessageAnswer Ask(const QString& text, const QString& caption) override
    {
        QMessageBox box(QMessageBox::Question, CaptionOr(caption), text, QMessageBox::NoButton, QApplication::activeWindow());
        QPushButton* yes = box.addButton(QStringLiteral("&Sí"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("&No"), QMessageBox::NoRole);
        QPushButton* cancel = box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
        box.setEscapeButton(cancel);
        box.setDefaultButton(yes);
        box.exec();
        return box.clickedButton() == yes ? maYes : box.clickedButton() == no ? maNo : maCancel;
    }

private:
    static bool Box(QMessageBox::Icon icon, const QString& caption, const QString& text, bool question)
    {
        QMessageBox box(icon, caption, text, QMessageBox::NoButton, QApplication::activeWindow());
        QPushButton* yes = box.addButton(question ? QStringLiteral("&Sí") : QStringLiteral("Aceptar"),
                                         QMessageBox::AcceptRole);
        if (question)
            box.setEscapeButton(box.addButton(QStringLiteral("&No"), QMessageBox::RejectRole));
        else
            box.setEscapeButton(yes);
        box.setDefaultButton(yes);
        box.exec();
        return box.clickedButton() == yes;
    }
};

TBoxPresenter gBoxes;
IMessagePresenter* gPresenter = &gBoxes;

} // namespace

IMessagePresenter* MessagePresenter() { return gPresenter; }

IMessagePresenter* SetMessagePresenter(IMessagePresenter* p)
{
    IMessagePresenter* previous = gPresenter;
    gPresenter = p ? p : &gBoxes;
    return previous;
}

void ShowMessage(const QString& text) { gPresenter->ShowMessage(text); }
void ShowError(const QString& text, const QString& caption) { gPresenter->ShowError(text, caption); }
bool Confirm(const QString& text, const QString& caption) { return gPresenter->Confirm(text, caption); }
TMessageAnswer AskYesNoCancel(const QString& text, const QString& caption) { return gPresenter->Ask(text, caption); }

TMessageRecorder::TMessageRecorder(bool confirmAnswer)
    : ConfirmAnswer(confirmAnswer), FPrevious(SetMessagePresenter(this))
{
}

TMessageRecorder::~TMessageRecorder()
{
    if (gPresenter == this)
        SetMessagePresenter(FPrevious);
}

void TMessageRecorder::Record(TMessageKind kind, const QString& text, const QString& caption)
{
    FMessages.push_back({kind, text, caption});
    if (OnMessage)
        OnMessage(FMessages.back());
}

void TMessageRecorder::ShowMessage(const QString& text) { Record(mkMessage, text, QString()); }
void TMessageRecorder::ShowError(const QString& text, const QString& caption) { Record(mkError, text, caption); }

bool TMessageRecorder::Confirm(const QString& text, const QString& caption)
{
    Record(mkConfirm, text, caption);
    return ConfirmAnswer;
}

TMessageAnswer TMessageRecorder::Ask(const QString& text, const QString& caption)
{
    Record(mkQuestion, text, caption);
    return AskAnswer;
}

QStringList TMessageRecorder::Texts() const
{
    QStringList list;
    for (const auto& m : FMessages)
        list << m.Text;
    return list;
}
