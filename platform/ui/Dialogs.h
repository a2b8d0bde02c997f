// How the program asks and tells the user: message presenter, conflict view, message recorder.
#pragma once
#include "platform_export.h"
#include <QString>
#include <QStringList>

class QWidget;
#include <functional>
#include <vector>

// Every message box of the system goes through one presenter. The default one shows real modal
// boxes; tests put a recorder in its place, so nothing blocks and every text can be checked.
enum TMessageKind { mkMessage, mkError, mkConfirm, mkQuestion, mkConflict };
enum TMessageAnswer { maYes, maNo, maCancel };

// A save refused because a record changed or went since it was read: the clerk sees the fields
// that differ and chooses what becomes of their change to it.
enum TConflictAnswer { caKeepMine, caTakeStored, caCancel };
struct TConflictField {
    QString Label;
    QString Read, Stored, Mine;  // when it was read, as stored now, as the clerk left it
    bool Both = false;           // changed by both, to different values
};
struct TConflictView {
    QString Text;                // what happened to the record, and who stored it when
    QString Progress;            // "Registro 1 de 3 en conflicto"
    QString KeepText, TakeText;  // what each choice does to this record
    std::vector<TConflictField> Fields;
};
// The three answers' captions, as the dialog shows them.
QString ConflictAnswerCaption(TConflictAnswer a);

class PLATFORM_EXPORT IMessagePresenter {
public:
    virtual ~IMessagePresenter() = default;
    virtual void ShowMessage(const QString& text) = 0;
    virtual void ShowError(const QString& text, const QString& caption) = 0;      // one OK button
    virtual bool Confirm(const QString& text, const QString& caption) = 0;        // yes / no
    virtual TMessageAnswer Ask(const QString& text, const QString& caption) = 0;  // yes / no / cancel
    // One record in conflict; Esc and closing answer caCancel.
    virtual TConflictAnswer ResolveConflict(const TConflictView& view, const QString& caption);
};

PLATFORM_EXPORT IMessagePresenter* MessagePresenter();
// Puts p in place (nullptr: the default boxes) and returns the one it replaces.
PLATFORM_EXPORT IMessagePresenter* SetMessagePresenter(IMessagePresenter* p);

// A message's text split where the engine's own words begin (kDetailMarker): Main is what the box
// shows, Detail what it keeps behind "Mostrar detalles". A main text too long for a box within the
// screen is cut there and kept whole in Detail.
struct TMessageParts {
    QString Main, Detail;
};
PLATFORM_EXPORT TMessageParts SplitMessage(const QString& text);

// Asks where to save a file, in Qt's own dialog, with its kinds and dates in the clerk's Spanish and
// region (the system's locale may be English). Empty when the user cancels.
PLATFORM_EXPORT QString AskSaveFileName(QWidget* parent, const QString& caption, const QString& file,
                                        const QString& filter);

PLATFORM_EXPORT void ShowMessage(const QString& text);
PLATFORM_EXPORT void ShowError(const QString& text, const QString& caption = QString());
PLATFORM_EXPORT bool Confirm(const QString& text, const QString& caption = QString());
// Sí / No / Cancelar; Esc and closing the box answer Cancelar.
PLATFORM_EXPORT TMessageAnswer AskYesNoCancel(const QString& text, const QString& caption = QString());
PLATFORM_EXPORT TConflictAnswer ResolveConflict(const TConflictView& view, const QString& caption = QString());
// The text a recorder keeps for a conflict: its text, then one line per field.
PLATFORM_EXPORT QString ConflictText(const TConflictView& view);

struct TRecordedMessage {
    TMessageKind Kind;
    QString Text;
    QString Caption;
};

// Records every box instead of showing it and answers confirmations with ConfirmAnswer and
// three-way questions with AskAnswer. It puts
// itself in place while it lives and restores the previous presenter when it goes.
class PLATFORM_EXPORT TMessageRecorder : public IMessagePresenter {
public:
    explicit TMessageRecorder(bool confirmAnswer = true);
    ~TMessageRecorder() override;
    TMessageRecorder(const TMessageRecorder&) = delete;
    TMessageRecorder& operator=(const TMessageRecorder&) = delete;

    void ShowMessage(const QString& text) override;
    void ShowError(const QString& text, const QString& caption) override;
    bool Confirm(const QString& text, const QString& caption) override;
    TMessageAnswer Ask(const QString& text, const QString& caption) override;
    // Answers with ConflictAnswers in turn, then with caCancel.
    TConflictAnswer ResolveConflict(const TConflictView& view, const QString& caption) override;

    const std::vector<TRecordedMessage>& Messages() const { return FMessages; }
    QStringList Texts() const;
    int Count() const { return int(FMessages.size()); }
    void Clear() { FMessages.clear(); }

    bool ConfirmAnswer;
    TMessageAnswer AskAnswer = maYes;
    std::vector<TConflictAnswer> ConflictAnswers;
    std::vector<TConflictView> Conflicts;                    // every conflict shown, in order
    std::function<void(const TRecordedMessage&)> OnMessage;  // runs as each box would show

private:
    void Record(TMessageKind kind, const QString& text, const QString& caption);
    std::vector<TRecordedMessage> FMessages;
    IMessagePresenter* FPrevious;
};
