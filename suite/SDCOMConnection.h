// The suite's connection to its application server.
#pragma once
#include "suite_export.h"
#include "platform/db/ServerRegistry.h"
#include "platform/variants/Variant.h"
#include <functional>
#include <memory>

// The suite's connection to its application server: it finds the server class in the registry by
// programmatic name and class id and opens it with the host's values.
class SUITE_EXPORT SDCOMConnection : public TCustomRemoteServer {
public:
    explicit SDCOMConnection(TComponent* AOwner = nullptr);
    ~SDCOMConnection() override;

    QString ServerName;
    QString ServerGUID;
    TServerLogin Login;  // protocol, alias, server, user and password of the opening

    bool Connected() const override { return FServer != nullptr; }
    void SetConnected(bool v);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

    IAppServer& GetServer() override;
    // The server as a late-bound automation object.
    Variant AppServer();
    const TServerSession& Session() const;

    std::function<void(SDCOMConnection*)> AfterConnect;
    std::function<void(SDCOMConnection*)> BeforeDisconnect;

private:
    std::shared_ptr<IApplicationServer> FServer;
};

// While it lives, the server that a connection named progId and classId opens with these login
// values is being opened ahead: its slow part (the password's derivation) runs while the caller
// builds its windows. The first such connection to connect takes it, and what the opening met is
// raised there; an opening that no connection took ends with this object.
class SUITE_EXPORT TConexionAnticipada {
public:
    TConexionAnticipada(const QString& progId, const QString& classId, const TServerLogin& login);
    ~TConexionAnticipada();
    TConexionAnticipada(const TConexionAnticipada&) = delete;
    TConexionAnticipada& operator=(const TConexionAnticipada&) = delete;
};
