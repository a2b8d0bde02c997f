// The navigator bar.
#pragma once
#include "suite_export.h"
#include "platform/db/DB.h"
#include "platform/ui/Controls.h"
#include <QKeySequence>
#include <QList>
#include <array>
#include <functional>
#include <memory>

class TSpeedButton;
class TNavDataLink;

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh };
using TNavButtonSet = int;  // bit (1 << btn)
constexpr int kNavButtonCount = nbRefresh + 1;
constexpr TNavButtonSet kAllNavButtons = (1 << kNavButtonCount) - 1;

// The suite's navigator: one button per dataset action, enabled by the dataset's state.
class SUITE_EXPORT TKNavegador : public TWinControl {
public:
    explicit TKNavegador(TComponent* AOwner);
    ~TKNavegador() override;

    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* ds);

    // Read when the navigator lays out its buttons (shown, resized, data events), or at once
    // through ApplySettings.
    TNavButtonSet VisibleButtons = kAllNavButtons;
    bool Flat = false;
    TStringList& Hints() { return FHints; }  // empty lines: the Spanish defaults
    void ApplySettings();

    // Keys that do what the button does; its tooltip shows them after the hint.
    void SetShortCuts(TNavigateBtn b, const QList<QKeySequence>& keys);
    const QList<QKeySequence>& ShortCuts(TNavigateBtn b) const { return FShortCuts[size_t(b)]; }

    void BtnClick(TNavigateBtn b);  // what a click on that button does
    std::function<void(TKNavegador* Sender, TNavigateBtn Button, bool& Handled)> BeforeAction;
    std::function<void(TKNavegador* Sender, TNavigateBtn Button)> OnClick;
    bool ConfirmDelete = true;

    TSpeedButton* Button(TNavigateBtn b) const { return FButtons[size_t(b)]; }
    bool ButtonEnabled(TNavigateBtn b) const;
    QString ButtonHint(TNavigateBtn b) const;
    static QString DefaultHint(TNavigateBtn b);
    // Enables the buttons by the dataset's state; also for a change that raised no data event
    // (a refused save).
    void UpdateButtons();
    // After every change of the buttons' enabled states: commands elsewhere follow them.
    std::function<void(TKNavegador* Sender)> OnButtonsChanged;

protected:
    void Resized() override;
    bool WidgetEvent(QEvent* e) override;

private:
    friend class TNavDataLink;
    void LayoutButtons();

    std::unique_ptr<TNavDataLink> FLink;
    std::array<TSpeedButton*, kNavButtonCount> FButtons{};
    std::array<QList<QKeySequence>, kNavButtonCount> FShortCuts{};
    TStringList FHints;
    TNavButtonSet FShownButtons = -1;
    bool FShownFlat = false;
};
