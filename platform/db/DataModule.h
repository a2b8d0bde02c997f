// The data module: a non-visual owner of datasets.
#pragma once
#include "platform/sysutils/Classes.h"

// A non-visual container of datasets and their fields.
class TDataModule : public TComponent {
public:
    explicit TDataModule(TComponent* AOwner = nullptr) : TComponent(AOwner) {}
    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
};
