#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// Every message box of the system goes through one presenter. The default one shows real modal
// boxes; tests put a recorder in its place, so nothing blocks and every text can be checked.
enum TMessageKind { mkMessage, mkError, mkConfirm, mkQuestion };
enum TMessageAnswer { maYes, maNo, maCancel };

class IMessagePresenter {
public:
    virtual ~IMessagePresenter() = default;
    virtual void ShowMessage(const QString& text) = 0;
    virtual void ShowError(const QString& text, const QString& caption) = 0;   // one OK button
    virtual bool Confirm(const QString& text, const QString& caption) = 0;      // yes / no
    virtual TMessageAnswer Ask(const QString& text, const QString& caption) = 0; // yes / no / cancel
};

IMessagePresenter* MessagePresenter();
// Puts p in place (nullptr: the default boxes) and returns the one it replaces.
IMessagePresenter* SetMessagePresenter(IMessagePresenter* p);

void ShowMessage(const QString& text);
void ShowError(const QString& text, const QString& caption = QString());
bool Confirm(const QString& text, const QString& caption = QString());
// Sí / No / Cancelar; Esc and closing the box answer Cancelar.
TMessageAnswer AskYesNoCancel(const QString& text, const QString& caption = QString());

struct TRecordedMessage {
    TMessageKind Kind;
    QString Text;
    QString Caption;
};

// Records every box instead of showing it and answers confirmations with ConfirmAnswer and
// three-way questions with AskAnswer. It puts
// itself in place while it lives and restores the previous presenter when it goes.
class TMessageRecorder : public IMessagePresenter {
public:
    explicit TMessageRecorder(bool confirmAnswer = true);
    ~TMessageRecorder() override;
    TMessageRecorder(const TMessageRecorder&) = delete;
    TMessageRecorder& operator=(const TMessageRecorder&) = delete;

    void ShowMessage(const QString& text) override;
    void ShowError(const QString& text, const QString& caption) override;
    bool Confirm(const QString& text, const QString& caption) override;
    TMessageAnswer Ask(const QString& text, const QString& caption) override;

    const std::vector<TRecordedMessage>& Messages() const { return FMessages; }
    QStringList Texts() const;
    int Count() const { return int(FMessages.size()); }
    void Clear() { FMessages.clear(); }

    bool ConfirmAnswer;
    TMessageAnswer AskAnswer = maYes;
    std::function<void(const TRecordedMessage&)> OnMessage;   // runs as each box would show

private:
    void Record(TMessageKind kind, const QString& text, const QString& caption);
    std::vector<TRecordedMessage> FMessages;
    IMessagePresenter* FPrevious;
};
